/*
 * Tests BoxEntryCodec, which writes entries as framed records (length, key, optional value,
 * CRC-32) and reads a file image back into entries with their offsets. Damage to the framing or
 * checksum ends reading at that entry: the entries before it are kept and invalidOffset marks
 * where it starts. A correctly framed entry whose contents cannot be read fails the whole decoding
 * with a message. Fixture tables drive one round trip per value type and one error case per
 * malformed body. Further tests cover nesting limits, BoxBuffer growth, refusals when encoding and
 * memory use under huge claimed counts.
 */
#include "storage/box_entry_codec.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <limits>

#include "box_bytes.h"
#include "storage/box_buffer.h"

namespace quillmar {
namespace {

using testing::ByteBuilder;
using testing::Bytes;
using testing::concat;
using testing::encoded;
using testing::frame;

// The exact bytes encodeEntry must produce for a put of text key "user" with value "abc": 22
// bytes.
const Bytes kUserAbc = {0x16, 0x00, 0x00, 0x00, 0x01, 0x04, 0x75, 0x73, 0x65, 0x72, 0x04,
                        0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0xF6, 0xCE, 0x07, 0x57};
// The same for a deletion of "user". At 14 bytes it holds only the length, the key and the CRC,
// with no value byte.
const Bytes kUserDeletion = {0x0E, 0x00, 0x00, 0x00, 0x01, 0x04, 0x75,
                             0x73, 0x65, 0x72, 0xF5, 0x24, 0x48, 0x6F};

// Fails the test on a decode error but still returns an empty result, so the caller can go on.
DecodedEntries decodeOk(const Bytes& bytes) {
    auto decoded = BoxEntryCodec::decodeEntries(bytes);
    EXPECT_TRUE(decoded.ok()) << (decoded ? "" : decoded.message());
    return decoded ? std::move(decoded).value() : DecodedEntries{};
}

std::string decodeError(const Bytes& bytes) {
    auto decoded = BoxEntryCodec::decodeEntries(bytes);
    // A successful decode returns a marker string, so comparing it with an expected message fails
    // visibly.
    return decoded ? std::string("(decoded)") : decoded.message();
}

TEST(BoxCrc32, matchesTheCheckValue) {
    const std::string digits = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for these nine digits.
    EXPECT_EQ(boxCrc32({reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()}),
              0xCBF43926u);
}

TEST(BoxEntryCodec, encodesTheTwoReferenceEntriesByteForByte) {
    EXPECT_EQ(encoded(BoxEntry::put(std::string("user"), "abc")), kUserAbc);
    EXPECT_EQ(encoded(BoxEntry::deletion(std::string("user"))), kUserDeletion);
}

TEST(BoxEntryCodec, decodesTheReferenceEntriesWithOffsetsAndLengths) {
    // Offsets are byte positions in the file: the deletion starts right after the 22-byte put.
    const auto decoded = decodeOk(concat({kUserAbc, kUserDeletion}));
    ASSERT_EQ(decoded.entries.size(), 2u);
    // -1 means every byte was read as whole, valid entries.
    EXPECT_EQ(decoded.invalidOffset, -1);
    EXPECT_EQ(decoded.entries[0].key, BoxKey(std::string("user")));
    EXPECT_EQ(decoded.entries[0].value, BoxValue("abc"));
    EXPECT_FALSE(decoded.entries[0].deleted);
    EXPECT_EQ(decoded.entries[0].offset, 0);
    EXPECT_EQ(decoded.entries[0].length, 22u);
    EXPECT_TRUE(decoded.entries[1].deleted);
    EXPECT_EQ(decoded.entries[1].offset, 22);
    EXPECT_EQ(decoded.entries[1].length, 14u);
}

TEST(BoxEntryCodec, emptyFileHasNoEntriesAndNoInvalidOffset) {
    const auto decoded = decodeOk({});
    EXPECT_TRUE(decoded.entries.empty());
    EXPECT_EQ(decoded.invalidOffset, -1);
}

TEST(BoxEntryCodec, integerKeysAndTextKeysAreDistinct) {
    const Bytes intKey = encoded(BoxEntry::put(std::uint32_t{1}, "x"));
    const Bytes textKey = encoded(BoxEntry::put(std::string("1"), "x"));
    // Bytes 4 to 8 follow the length field: key kind 0, then the integer 1 as four little-endian
    // bytes. Text keys use kind 1 instead.
    EXPECT_EQ(Bytes(intKey.begin() + 4, intKey.begin() + 9), (Bytes{0, 1, 0, 0, 0}));
    const auto decoded = decodeOk(concat({intKey, textKey}));
    ASSERT_EQ(decoded.entries.size(), 2u);
    EXPECT_EQ(decoded.entries[0].key, BoxKey(std::uint32_t{1}));
    EXPECT_EQ(decoded.entries[1].key, BoxKey(std::string("1")));
    EXPECT_NE(decoded.entries[0].key, decoded.entries[1].key);
}

TEST(BoxEntryCodec, emptyTextAndNullArePutsNotDeletions) {
    const Bytes emptyText = encoded(BoxEntry::put(std::string("k"), std::string()));
    const Bytes null = encoded(BoxEntry::put(std::string("k"), BoxValue()));
    // Empty text is type 4 with a zero count, and null is type 0 with nothing after it. Both still
    // carry a value byte, unlike a deletion.
    EXPECT_EQ(emptyText, frame(ByteBuilder().textKey("k").u8(4).u32(0).bytes));
    EXPECT_EQ(null, frame(ByteBuilder().textKey("k").u8(0).bytes));
    const auto decoded = decodeOk(concat({emptyText, null}));
    ASSERT_EQ(decoded.entries.size(), 2u);
    EXPECT_FALSE(decoded.entries[0].deleted);
    EXPECT_EQ(decoded.entries[0].value, BoxValue(std::string()));
    EXPECT_FALSE(decoded.entries[1].deleted);
    EXPECT_TRUE(decoded.entries[1].value.isNull());
}

TEST(BoxEntryCodec, spareBytesAfterTheValueAreIgnored) {
    const auto decoded =
        decodeOk(frame(ByteBuilder().textKey("k").u8(3).u8(1).u8s({9, 9, 9}).bytes));
    ASSERT_EQ(decoded.entries.size(), 1u);
    EXPECT_EQ(decoded.entries[0].value, BoxValue(true));
    // Length field 4, key 3, bool 2, spare 3 and CRC 4 give 16.
    EXPECT_EQ(decoded.entries[0].length, 8u + 3u + 2u + 3u);
}

// One hand-built value payload per type, with what it must decode to. `canonical` says
// whether encoding the decoded value gives back the same bytes.
struct ValueFixture {
    const char* name;
    Bytes bytes;
    BoxValue expected;
    // False where decoding loses detail, such as a fractional integer or a bool byte other than 0
    // or 1.
    bool canonical = true;
};

// Integers (type 1) are stored as doubles. Decoding truncates toward zero, so 42.9 and -42.9 give
// 42 and -42, and 1e300 saturates at the int64 maximum; none of these re-encode to the same bytes.
// Lists start with a u32 count. References hold a u32 key count, a one-byte name length, the name
// and the keys. Big integers hold a one-byte length and decimal text, and zoned dates a double
// followed by a UTC flag byte.
std::vector<ValueFixture> valueFixtures() {
    using B = ByteBuilder;
    return {
        {"null", B().u8(0).bytes, BoxValue()},
        {"integer", B().u8(1).f64(-42).bytes, BoxValue(std::int64_t{-42})},
        {"integerTruncated", B().u8(1).f64(42.9).bytes, BoxValue(std::int64_t{42}), false},
        {"negativeTruncated", B().u8(1).f64(-42.9).bytes, BoxValue(std::int64_t{-42}), false},
        {"integerBeyondRange", B().u8(1).f64(1e300).bytes,
         BoxValue(std::numeric_limits<std::int64_t>::max()), false},
        {"double", B().u8(2).f64(1.5).bytes, BoxValue(1.5)},
        {"false", B().u8(3).u8(0).bytes, BoxValue(false)},
        {"true", B().u8(3).u8(1).bytes, BoxValue(true)},
        {"trueFromAnyNonZero", B().u8(3).u8(7).bytes, BoxValue(true), false},
        {"text", B().u8(4).text("hello").bytes, BoxValue("hello")},
        {"turkishText", B().u8(4).text("Çıkış yapıldı ğüşöİ").bytes,
         BoxValue("Çıkış yapıldı ğüşöİ")},
        {"bytes", B().u8(5).u32(3).u8s({1, 2, 255}).bytes,
         BoxValue(std::vector<std::uint8_t>{1, 2, 255})},
        {"integerList", B().u8(6).u32(2).f64(1).f64(-3).bytes,
         BoxValue(std::vector<std::int64_t>{1, -3})},
        {"doubleList", B().u8(7).u32(2).f64(0.25).f64(-1e10).bytes,
         BoxValue(std::vector<double>{0.25, -1e10})},
        {"boolList", B().u8(8).u32(3).u8s({0, 1, 1}).bytes,
         BoxValue(std::vector<bool>{false, true, true})},
        {"textList", B().u8(9).u32(2).text("a").text("").bytes,
         BoxValue(std::vector<std::string>{"a", ""})},
        {"mixedList", B().u8(10).u32(3).u8(4).text("x").u8(0).u8(10).u32(1).u8(3).u8(1).bytes,
         BoxValue(BoxMixedList{{BoxValue("x"), BoxValue(), BoxValue(BoxMixedList{{true}})}})},
        {"map", B().u8(11).u32(2).u8(4).text("k").u8(1).f64(5).u8(1).f64(7).u8(0).bytes,
         BoxValue(BoxMap{{{BoxValue("k"), BoxValue(std::int64_t{5})},
                          {BoxValue(std::int64_t{7}), BoxValue()}}})},
        {"references", B().u8(12).u32(2).u8(2).raw("db").u8(0).u32(7).textKey("u").bytes,
         BoxValue(BoxReferences{"db", {BoxKey(std::uint32_t{7}), BoxKey(std::string("u"))}})},
        {"localDate", B().u8(16).f64(1700000000123).bytes, BoxValue(BoxLocalDate{1700000000123})},
        {"bigInt", B().u8(17).u8(22).raw("-123456789012345678901").bytes,
         BoxValue(BoxBigInt{"-123456789012345678901"})},
        {"utcDate", B().u8(18).f64(86400000).u8(1).bytes, BoxValue(BoxZonedDate{86400000, true})},
        {"localZonedDate", B().u8(18).f64(-5).u8(0).bytes, BoxValue(BoxZonedDate{-5, false})},
    };
}

// Prints only the name, so failure messages and parameter listings stay short.
void PrintTo(const ValueFixture& fixture, std::ostream* os) {
    *os << fixture.name;
}

class BoxValueFixtureTest : public ::testing::TestWithParam<ValueFixture> {};

TEST_P(BoxValueFixtureTest, decodesAndEncodesBack) {
    const ValueFixture& fixture = GetParam();
    // Each payload follows the text key "key" and is framed, so it is decoded just as it would be
    // from a file.
    const Bytes body = ByteBuilder().textKey("key").append(fixture.bytes).bytes;
    const auto decoded = decodeOk(frame(body));
    ASSERT_EQ(decoded.entries.size(), 1u);
    EXPECT_FALSE(decoded.entries[0].deleted);
    EXPECT_EQ(decoded.entries[0].value, fixture.expected);
    // The decoded value reports the type id taken from the payload's first byte.
    EXPECT_EQ(decoded.entries[0].value.typeId(), fixture.bytes[0]);
    // Re-encoding must decode to the same value even where its bytes differ from the fixture's.
    const Bytes again = encoded(BoxEntry::put(std::string("key"), fixture.expected));
    const auto redecoded = decodeOk(again);
    ASSERT_EQ(redecoded.entries.size(), 1u);
    EXPECT_EQ(redecoded.entries[0].value, fixture.expected);
    if (fixture.canonical) {
        EXPECT_EQ(again, frame(body));
    }
}

// Each fixture's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(EveryType, BoxValueFixtureTest, ::testing::ValuesIn(valueFixtures()),
                         [](const auto& param) { return std::string(param.param.name); });

struct ErrorFixture {
    const char* name;
    Bytes body;  // Key and value bytes; the test frames them into a valid entry.
    std::string message;
};

// Builds the exact message the reader gives for a type id it cannot read.
std::string unknownType(int id) {
    return "Cannot read, unknown typeId: " + std::to_string(id) +
           ". Did you forget to register an adapter?";
}

std::vector<ErrorFixture> errorFixtures() {
    using B = ByteBuilder;
    const std::string unsupportedKey = "Unsupported key type. Frame might be corrupted.";
    const std::string notEnough = "Not enough bytes available.";
    // Key kinds other than 0 and 1 are unsupported, and any read past the framed body reports
    // missing bytes, even for a count of 0xFFFFFFFF. Type ids 13, 14, 15, 19, 32 and 255 are
    // unknown. Overlong forms, encoded surrogates, cut sequences and stray bytes are all malformed
    // UTF-8.
    return {
        {"keyKind2", B().u8(2).u8(0).bytes, unsupportedKey},
        {"keyKind255", B().u8(255).bytes, unsupportedKey},
        {"noRoomForKey", {}, notEnough},
        {"intKeyCut", B().u8(0).u8s({1, 2}).bytes, notEnough},
        {"textKeyCountPastEnd", B().u8(1).u8(5).raw("abc").bytes, notEnough},
        {"textCountPastEnd", B().textKey("k").u8(4).u32(10).raw("abc").bytes, notEnough},
        {"doubleCut", B().textKey("k").u8(2).u8s({0, 0, 0}).bytes, notEnough},
        {"boolMissing", B().textKey("k").u8(3).bytes, notEnough},
        {"hugeListCount", B().textKey("k").u8(7).u32(0xFFFFFFFF).f64(1).bytes, notEnough},
        {"mixedListItemMissing", B().textKey("k").u8(10).u32(2).u8(0).bytes, notEnough},
        {"mapValueMissing", B().textKey("k").u8(11).u32(1).u8(0).bytes, notEnough},
        {"referenceNameCut", B().textKey("k").u8(12).u32(0).u8(9).raw("db").bytes, notEnough},
        {"referenceBadKey", B().textKey("k").u8(12).u32(1).u8(0).u8(7).bytes, unsupportedKey},
        {"zoneFlagMissing", B().textKey("k").u8(18).f64(0).bytes, notEnough},
        {"type13", B().textKey("k").u8(13).bytes, unknownType(13)},
        {"type15", B().textKey("k").u8(15).bytes, unknownType(15)},
        {"type19", B().textKey("k").u8(19).bytes, unknownType(19)},
        {"type32", B().textKey("k").u8(32).u8s({1, 2, 3}).bytes, unknownType(32)},
        {"type255", B().textKey("k").u8(255).bytes, unknownType(255)},
        {"unknownTypeInList", B().textKey("k").u8(10).u32(1).u8(14).bytes, unknownType(14)},
        {"overlongUtf8Key", B().u8(1).u8(2).u8s({0xC0, 0x80}).bytes, "Malformed UTF-8 text."},
        {"surrogateUtf8Text", B().textKey("k").u8(4).u32(3).u8s({0xED, 0xA0, 0x80}).bytes,
         "Malformed UTF-8 text."},
        {"cutUtf8Text", B().textKey("k").u8(4).u32(2).u8s({0xE2, 0x82}).bytes,
         "Malformed UTF-8 text."},
        {"badUtf8InTextList", B().textKey("k").u8(9).u32(1).u32(1).u8(0xFF).bytes,
         "Malformed UTF-8 text."},
        {"nanInteger", B().textKey("k").u8(1).f64(std::nan("")).bytes,
         "Cannot read integer: not a finite number."},
        {"bigIntNotDecimal", B().textKey("k").u8(17).u8(2).raw("1x").bytes,
         "Cannot read big integer: invalid decimal text."},
    };
}

void PrintTo(const ErrorFixture& fixture, std::ostream* os) {
    *os << fixture.name;
}

class BoxDecodeErrorTest : public ::testing::TestWithParam<ErrorFixture> {};

TEST_P(BoxDecodeErrorTest, failsTheWholeDecodingWithItsText) {
    const ErrorFixture& fixture = GetParam();
    // The valid entry in front shows that a bad later entry fails the whole decoding rather than
    // ending it through invalidOffset, because its frame and CRC are valid.
    EXPECT_EQ(decodeError(concat({kUserAbc, frame(fixture.body)})), fixture.message);
}

INSTANTIATE_TEST_SUITE_P(UndecodableEntries, BoxDecodeErrorTest,
                         ::testing::ValuesIn(errorFixtures()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(BoxEntryCodec, deepNestingFailsInsteadOfExhaustingTheStack) {
    ByteBuilder body;
    body.textKey("k");
    // 100000 nested one-item mixed lists. The expected message shows that the depth limit stops
    // reading long before the innermost null.
    for (int i = 0; i < 100000; ++i)
        body.u8(10).u32(1);
    body.u8(0);
    EXPECT_EQ(decodeError(frame(body.bytes)), "Value nested too deeply.");
}

TEST(BoxEntryCodec, shortLengthFieldIsInvalidWhateverFollows) {
    // A length under 8 cannot even cover the length field and the CRC, so the entry at 22 is
    // invalid even though a complete valid entry follows.
    for (std::uint32_t length = 0; length < 8; ++length) {
        const Bytes bad = ByteBuilder().u32(length).append(kUserAbc).bytes;
        const auto decoded = decodeOk(concat({kUserAbc, bad}));
        EXPECT_EQ(decoded.entries.size(), 1u) << "L=" << length;
        EXPECT_EQ(decoded.invalidOffset, 22) << "L=" << length;
    }
}

TEST(BoxEntryCodec, trailingOneToThreeBytesAreInvalid) {
    for (std::size_t extra = 1; extra <= 3; ++extra) {
        Bytes file = concat({kUserAbc, kUserAbc});
        // One to three bytes cannot hold a length field, so reading stops at 44, after the two
        // whole entries.
        file.insert(file.end(), extra, 0x16);
        const auto decoded = decodeOk(file);
        EXPECT_EQ(decoded.entries.size(), 2u) << extra;
        EXPECT_EQ(decoded.invalidOffset, 44) << extra;
    }
}

TEST(BoxEntryCodec, entryCutShortAnywhereIsInvalidAtItsStart) {
    // The puts start at 0 and 36 and the deletion at 22, in 58 bytes. Removing 1 to 21 bytes
    // always cuts into the last entry only.
    const Bytes file = concat({kUserAbc, kUserDeletion, kUserAbc});
    for (std::size_t cut = 1; cut < kUserAbc.size(); ++cut) {
        const Bytes shortened(file.begin(), file.end() - static_cast<std::ptrdiff_t>(cut));
        const auto decoded = decodeOk(shortened);
        EXPECT_EQ(decoded.entries.size(), 2u) << cut;
        EXPECT_EQ(decoded.invalidOffset, 36) << cut;
    }
}

// Every single changed byte of the middle entry stops decoding there, although a valid
// entry follows.
TEST(BoxEntryCodec, anyChangedByteStopsDecodingAtThatEntry) {
    const Bytes middle = encoded(BoxEntry::put(std::string("user"), "some session record"));
    const Bytes file = concat({kUserAbc, middle, kUserAbc});
    for (std::size_t i = 0; i < middle.size(); ++i) {
        // Flips the low bit, the high bit or every bit. Whether the change lands in the length
        // field, key, value or CRC, the framing or checksum check fails.
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes damaged = file;
            damaged[kUserAbc.size() + i] ^= flip;
            const auto decoded = decodeOk(damaged);
            EXPECT_EQ(decoded.entries.size(), 1u) << "byte " << i << " flip " << int(flip);
            // Reading never reaches the valid entry after the damage, so only the first put is
            // returned.
            EXPECT_EQ(decoded.invalidOffset, 22) << "byte " << i << " flip " << int(flip);
        }
    }
}

TEST(BoxEntryCodec, laterEntryOfAKeyComesLastAndDeletionsAreKept) {
    // Decoding returns every entry in file order, including the superseded put and the deletion;
    // the codec does not merge entries of one key.
    const auto decoded = decodeOk(
        concat({kUserAbc, encoded(BoxEntry::put(std::string("user"), "second")), kUserDeletion}));
    ASSERT_EQ(decoded.entries.size(), 3u);
    EXPECT_EQ(decoded.entries[1].value, BoxValue("second"));
    EXPECT_TRUE(decoded.entries[2].deleted);
}

TEST(BoxEntryCodec, clientRecordEntryIs19PlusTextBytes) {
    const std::string record(300, 'A');
    BoxBuffer buffer;
    auto length = BoxEntryCodec::encodeEntry(buffer, BoxEntry::put(std::string("user"), record));
    ASSERT_TRUE(length.ok());
    // 4 for the length, 6 for the key "user", 1 type byte, 4 for the count and 4 for the CRC make
    // 19 bytes around the text.
    EXPECT_EQ(*length, 19u + 300u);
}

TEST(BoxBuffer, growsToThePowerOfTwoAtLeastTwiceTheBytesNeeded) {
    BoxBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 4096u);
    const std::vector<std::uint8_t> block(4096, 7);
    buffer.append(block.data(), block.size());
    // Filling the 4096 bytes exactly needs no growth.
    EXPECT_EQ(buffer.capacity(), 4096u);
    buffer.appendByte(9);  // needs 4097: twice is 8194, next power of two 16384
    EXPECT_EQ(buffer.capacity(), 16384u);
    EXPECT_EQ(buffer.size(), 4097u);
    EXPECT_EQ(buffer.data()[4095], 7);
    EXPECT_EQ(buffer.data()[4096], 9);
    std::vector<std::uint8_t> big(20000, 1);
    buffer.append(big.data(), big.size());  // needs 24097: twice 48194 -> 65536
    EXPECT_EQ(buffer.capacity(), 65536u);
}

TEST(BoxBuffer, largeEntryEncodesIntoOneGrownBuffer) {
    BoxBuffer buffer;
    const std::string text(5000, 'x');
    auto length = BoxEntryCodec::encodeEntry(buffer, BoxEntry::put(std::string("user"), text));
    ASSERT_TRUE(length.ok());
    // 15 bytes precede the text: 2 * 5015 = 10030 -> 16384.
    EXPECT_EQ(buffer.capacity(), 16384u);
    // 5000 text bytes plus 19: the whole entry is in the one grown buffer.
    EXPECT_EQ(buffer.size(), 5019u);
    EXPECT_EQ(decodeOk(Bytes(buffer.bytes().begin(), buffer.bytes().end())).entries.size(), 1u);
}

struct RefusalFixture {
    const char* name;
    BoxEntry entry;
};

TEST(BoxEntryCodec, refusesWhatTheFormatCannotHoldAndLeavesTheBufferAsItWas) {
    BoxValue deep;
    for (int i = 0; i < 300; ++i)
        deep = BoxValue(BoxMixedList{{std::move(deep)}});
    // A key or box name of 256 bytes does not fit a one-byte length. Text must be valid UTF-8 and
    // big integers decimal. Each refusal must leave the buffer's earlier contents untouched.
    const std::vector<RefusalFixture> refusals = {
        {"keyOf256Bytes", BoxEntry::put(std::string(256, 'k'), "v")},
        {"keyNotUtf8", BoxEntry::put(std::string("\xC3"), "v")},
        {"textNotUtf8", BoxEntry::put(std::string("k"), std::string("\xFF"))},
        {"textListNotUtf8",
         BoxEntry::put(std::string("k"), std::vector<std::string>{"ok", "\xC0\x80"})},
        {"bigIntNotDecimal", BoxEntry::put(std::string("k"), BoxBigInt{"12a"})},
        {"referenceBoxNameTooLong",
         BoxEntry::put(std::string("k"), BoxReferences{std::string(256, 'b'), {}})},
        {"nestedTooDeep", BoxEntry::put(std::string("k"), deep)},
    };
    for (const auto& refusal : refusals) {
        BoxBuffer buffer;
        buffer.append(kUserAbc.data(), kUserAbc.size());
        auto length = BoxEntryCodec::encodeEntry(buffer, refusal.entry);
        EXPECT_FALSE(length.ok()) << refusal.name;
        // The earlier entry is still there byte for byte, so a refused put leaves no partial entry
        // behind.
        EXPECT_EQ(Bytes(buffer.bytes().begin(), buffer.bytes().end()), kUserAbc) << refusal.name;
    }
    BoxBuffer buffer;
    // 255 bytes, the largest one-byte length, is still accepted.
    EXPECT_TRUE(BoxEntryCodec::encodeEntry(buffer, BoxEntry::put(std::string(255, 'k'), "v")).ok());
}

// A valid-checksum entry of a few MB whose nested lists each claim millions of items must not
// make the reader commit memory for the claims: decoded in a child process under a 4 GB
// address-space limit, it ends with an ordinary decoding error instead of std::bad_alloc.
TEST(BoxEntryCodec, nestedListsClaimingMillionsOfItemsStayWithinMemory) {
#if defined(_WIN32)
    GTEST_SKIP() << "the address-space limit is set with setrlimit, which Windows lacks";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
    constexpr int kDepth = 200;
    // 4 MiB, used both as every list's claimed count and as the trailing padding.
    constexpr std::uint32_t kPadding = 4 * 1024 * 1024;
    ByteBuilder body;
    // Key kind 1, length 4, then "user".
    body.u8(1).u8(4).raw("user");
    // Each list header is 5 bytes, so the body stays a few MB while the claims add up to 200 times
    // 4 MiB items.
    for (int level = 0; level < kDepth; ++level) {
        body.u8(10).u32(kPadding);  // a mixed list whose first item is the next one
    }
    // With 4 MiB left after every header, no level's count exceeds the bytes remaining. The first
    // item actually read is type 13, which fails as unknown.
    body.append(Bytes(kPadding, 13));  // type 13 is not a value type
    const Bytes file = frame(body.bytes);

    // Running in a child keeps the address-space limit, and any crash, out of the test process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 4ull << 30 is 4 GiB, set as both the soft and the hard limit.
        const rlimit limit{4ull << 30, 4ull << 30};
        setrlimit(RLIMIT_AS, &limit);
        try {
            const auto decoded = BoxEntryCodec::decodeEntries(file);
            // _exit skips atexit handlers and stdio flushing in the forked child. Exit code 0
            // means decoding ended with an ordinary error.
            _exit(decoded.ok() ? 2 : 0);
        } catch (...) {
            _exit(3);  // an allocation failure escaped the reader
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A death by signal, such as a stack overflow or abort, is reported apart from the exit codes.
    ASSERT_TRUE(WIFEXITED(status)) << "the reader died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: decoded although a value has an unknown type; "
                                         "3: an exception escaped the reader";
#endif
}

}  // namespace
}  // namespace quillmar
