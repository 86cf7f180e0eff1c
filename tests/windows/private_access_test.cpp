// The client's folder made private on Windows. Wine derives a file's descriptor from its Unix mode
// and keeps no descriptor it is given (one read back shows the mode Wine made of it), ignores
// owners, and checks no file access. So the descriptor is checked as built, the folder's
// judgement on facts as Windows reports them, and on Wine's disk what Wine can show: every call
// of the way made, a folder that exists taken over with what it holds, refused things left alone.

#include "platform/windows/private_access.h"

// aclapi.h and sddl.h need the types of windows.h before them.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/win_error.h"
#include "storage/box_file.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using windows::FolderFacts;
using windows::FolderVerdict;
using windows::Sid;

Sid sidOf(const wchar_t* text) {
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(text, &sid)) {
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    Sid copy(bytes, bytes + ::GetLengthSid(sid));
    ::LocalFree(sid);
    return copy;
}

std::wstring textOf(const Sid& sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(const_cast<std::uint8_t*>(sid.data()), &text)) {
        return {};
    }
    std::wstring copy(text);
    ::LocalFree(text);
    return copy;
}

Sid currentUser() {
    const Result<Sid> user = windows::currentUserSidBytes();
    return user ? *user : Sid{};
}

TEST(PrivateDescriptor, grantsTheUserAndSystemAloneAndInheritsNothing) {
    const Sid user = currentUser();
    ASSERT_FALSE(user.empty());
    const std::wstring sid = textOf(user);
    ASSERT_EQ(sid.rfind(L"S-1-5-", 0), 0u) << windows::utf8Of(sid);

    const Result<windows::SecurityDescriptor> folder = windows::privateFolderDescriptor(user);
    ASSERT_TRUE(folder.ok()) << folder.message();
    // Owner the user; a protected DACL (P); full control (FA) for the user and SYSTEM (SY), each
    // passed on to files (OI) and folders (CI) made inside.
    EXPECT_EQ(windows::descriptorText(*folder),
              L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)");

    const Result<windows::SecurityDescriptor> pipe = windows::userPipeDescriptor(user);
    ASSERT_TRUE(pipe.ok()) << pipe.message();
    EXPECT_EQ(windows::descriptorText(*pipe), L"O:" + sid + L"D:P(A;;FA;;;" + sid + L")");

    // A user that is no SID makes no descriptor at all, rather than one without an owner.
    EXPECT_FALSE(windows::privateFolderDescriptor({}).ok());
    EXPECT_FALSE(windows::userPipeDescriptor({1, 2, 3}).ok());
}

// An ACL of access-allowed entries, each a SID and its rights, inherited by files and folders
// inside.
std::vector<std::uint8_t> aclOf(const std::vector<std::pair<Sid, DWORD>>& grants) {
    std::vector<std::uint8_t> acl(1024);
    auto* list = reinterpret_cast<ACL*>(acl.data());
    ::InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION);
    for (const auto& [sid, mask] : grants) {
        ::AddAccessAllowedAceEx(list, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                mask, const_cast<std::uint8_t*>(sid.data()));
    }
    return acl;
}

TEST(FolderJudgement, followsTheOwnerTheKindAndTheDacl) {
    const Sid user = currentUser();
    ASSERT_FALSE(user.empty());
    const Sid system = sidOf(L"S-1-5-18");
    const Sid administrators = sidOf(L"S-1-5-32-544");
    const Sid otherUser = sidOf(L"S-1-5-21-1004336348-1177238915-682003330-1001");
    const Sid everyone = sidOf(L"S-1-1-0");
    std::vector<std::uint8_t> wanted = aclOf({{user, FILE_ALL_ACCESS}, {system, FILE_ALL_ACCESS}});
    std::vector<std::uint8_t> widened =
        aclOf({{user, FILE_ALL_ACCESS}, {system, FILE_ALL_ACCESS}, {everyone, FILE_GENERIC_READ}});
    std::vector<std::uint8_t> narrowed = aclOf({{user, FILE_ALL_ACCESS}});
    auto* wantedAcl = reinterpret_cast<ACL*>(wanted.data());

    constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
    constexpr DWORD kLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    constexpr DWORD kNtfs = FILE_PERSISTENT_ACLS | FILE_CASE_PRESERVED_NAMES;
    constexpr DWORD kCloudTag = 0x9000001A;  // IO_REPARSE_TAG_CLOUD: a OneDrive folder
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD reparseTag;
        DWORD volumeFlags;
        const Sid* owner;
        std::vector<std::uint8_t>* dacl;
        bool daclProtected;
        FolderVerdict verdict;
    };
    const Case cases[] = {
        {"the user's, as made", kFolder, 0, kNtfs, &user, &wanted, true, FolderVerdict::Private},
        {"the user's, inheriting", kFolder, 0, kNtfs, &user, &wanted, false,
         FolderVerdict::Tighten},
        {"the user's, readable by everyone", kFolder, 0, kNtfs, &user, &widened, true,
         FolderVerdict::Tighten},
        {"the user's, other entries", kFolder, 0, kNtfs, &user, &narrowed, true,
         FolderVerdict::Tighten},
        {"the user's, no DACL (open to all)", kFolder, 0, kNtfs, &user, nullptr, true,
         FolderVerdict::Tighten},
        {"made by an elevated run", kFolder, 0, kNtfs, &administrators, &wanted, false,
         FolderVerdict::Tighten},
        {"made by an elevated run, made private", kFolder, 0, kNtfs, &administrators, &wanted, true,
         FolderVerdict::Private},
        {"made by the system", kFolder, 0, kNtfs, &system, &widened, false, FolderVerdict::Tighten},
        {"inside OneDrive", kLink, kCloudTag, kNtfs, &user, &wanted, true, FolderVerdict::Private},
        {"another user's", kFolder, 0, kNtfs, &otherUser, &wanted, true,
         FolderVerdict::ForeignOwner},
        {"everyone's", kFolder, 0, kNtfs, &everyone, &widened, false, FolderVerdict::ForeignOwner},
        {"no owner", kFolder, 0, kNtfs, nullptr, nullptr, false, FolderVerdict::ForeignOwner},
        {"a file", FILE_ATTRIBUTE_ARCHIVE, 0, kNtfs, &user, &wanted, true,
         FolderVerdict::NotAFolder},
        {"a junction", kLink, IO_REPARSE_TAG_MOUNT_POINT, kNtfs, &user, &wanted, true,
         FolderVerdict::Link},
        {"a folder link", kLink, IO_REPARSE_TAG_SYMLINK, kNtfs, &otherUser, nullptr, false,
         FolderVerdict::Link},
        {"a file link", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, kNtfs, &user, &wanted,
         true, FolderVerdict::Link},
        {"on exFAT", kFolder, 0, FILE_CASE_PRESERVED_NAMES, &user, nullptr, false,
         FolderVerdict::NoPermissions},
    };
    for (const Case& c : cases) {
        FolderFacts facts;
        facts.attributes = c.attributes;
        facts.reparseTag = c.reparseTag;
        facts.volumeFlags = c.volumeFlags;
        facts.owner = c.owner != nullptr ? const_cast<std::uint8_t*>(c.owner->data()) : nullptr;
        facts.dacl = c.dacl != nullptr ? reinterpret_cast<ACL*>(c.dacl->data()) : nullptr;
        facts.daclProtected = c.daclProtected;
        EXPECT_EQ(windows::judgeFolder(facts, user, *wantedAcl), c.verdict) << c.name;
    }
}

TEST(PrivateFolder, isMadeForTheUserAloneAndAgainWithoutTouchingWhatItHolds) {
    TempDir temp;
    const std::filesystem::path folder = temp.path() / L"Belgelerim ğüş" / "quillmar";
    std::filesystem::create_directory(folder.parent_path());

    ASSERT_TRUE(windows::makePrivateFolder(folder).ok());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // A later start finds it, with the files of earlier runs, which stay as they are.
    const std::vector<std::uint8_t> record{1, 2, 3, 4};
    writeFile(folder / "db.box", record);
    const Status again = windows::makePrivateFolder(folder);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(readFile(folder / "db.box"), record);

    // A folder an earlier version made with the documents folder's permissions is taken over.
    const std::filesystem::path older = temp.path() / "older";
    ASSERT_TRUE(::CreateDirectoryW(older.c_str(), nullptr));
    writeFile(older / "saved.png", record);
    const Status tightened = windows::makePrivateFolder(older);
    ASSERT_TRUE(tightened.ok()) << tightened.message();
    EXPECT_EQ(readFile(older / "saved.png"), record);
}

TEST(PrivateFolder, refusesAFileInItsPlaceAndAMissingParentNamingThePath) {
    TempDir temp;
    const std::filesystem::path taken = temp.path() / L"Klasör ğ";
    const std::vector<std::uint8_t> bytes{9, 8, 7};
    writeFile(taken, bytes);
    const Status file = windows::makePrivateFolder(taken);
    ASSERT_FALSE(file.ok());
    EXPECT_NE(file.message().find("Klasör ğ"), std::string::npos) << file.message();
    EXPECT_NE(file.message().find("it is not a folder"), std::string::npos) << file.message();
    EXPECT_EQ(readFile(taken), bytes) << "nothing is changed";

    const Status orphan = windows::makePrivateFolder(temp.path() / "missing" / "quillmar");
    ASSERT_FALSE(orphan.ok());
    EXPECT_EQ(orphan.message().rfind("Could not create directory ", 0), 0u) << orphan.message();
}

// The box store's entry point: the documents folder and the folders above it are made as they
// are, "quillmar" private; a file in its place fails the opening and stays.
TEST(PrivateFolder, isWhatTheBoxStoreMakesForItsDirectory) {
    TempDir temp;
    const std::shared_ptr<BoxFileSystem> files = nativeBoxFileSystem();
    const std::filesystem::path folder = temp.path() / "Users" / "ayşe" / "Documents" / "quillmar";
    ASSERT_TRUE(files->createPrivateDirectory(folder / "").ok());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    const std::filesystem::path blocked = temp.path() / "other" / "quillmar";
    std::filesystem::create_directories(blocked.parent_path());
    writeFile(blocked, {1});
    const Status refused = files->createPrivateDirectory(blocked);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(readFile(blocked), std::vector<std::uint8_t>{1});
}

}  // namespace
}  // namespace quillmar
