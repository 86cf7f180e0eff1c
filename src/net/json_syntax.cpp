#include "net/json_syntax.h"

namespace quillmar {
namespace {

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 512;

class SyntaxChecker {
public:
    explicit SyntaxChecker(QByteArrayView text) : text_(text) {}

    std::optional<JsonSyntaxError> run() {
        skipSpace();
        if (atEnd()) {
            return JsonSyntaxError{QStringLiteral("boş yanıt"), pos_};
        }
        if (!value(0)) {
            return error_;
        }
        skipSpace();
        if (pos_ != text_.size()) {
            return JsonSyntaxError{QStringLiteral("değerden sonra fazladan veri"), pos_};
        }
        return std::nullopt;
    }

private:
    bool fail(const char* reason) {
        error_ = JsonSyntaxError{QString::fromUtf8(reason), pos_};
        return false;
    }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHex(char c) {
        return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // JSON white space is exactly these four characters.
    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++pos_;
        }
    }

    bool value(int depth) {
        if (depth > kMaxDepth) {
            return fail("çok derin iç içe yapı");
        }
        switch (peek()) {
            case '{':
                return object(depth);
            case '[':
                return array(depth);
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    bool literal(QByteArrayView word) {
        if (text_.sliced(pos_).startsWith(word)) {
            pos_ += word.size();
            return true;
        }
        return fail("geçersiz değer");
    }

    bool digits() {
        if (!isDigit(peek())) {
            return fail("rakam bekleniyordu");
        }
        while (isDigit(peek())) {
            ++pos_;
        }
        return true;
    }

    bool number() {
        if (peek() == '-') {
            ++pos_;
        }
        if (peek() == '0') {
            ++pos_;
        } else if (!digits()) {
            return fail("geçersiz değer");
        }
        if (peek() == '.') {
            ++pos_;
            if (!digits()) {
                return false;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') {
                ++pos_;
            }
            return digits();
        }
        return true;
    }

    bool escape() {
        const char c = peek();
        if (c == 'u') {
            for (int i = 1; i <= 4; ++i) {
                if (pos_ + i >= text_.size() || !isHex(text_[pos_ + i])) {
                    return fail("geçersiz \\u kaçışı");
                }
            }
            pos_ += 5;
            return true;
        }
        if (QByteArrayView("\"\\/bfnrt").contains(c) && c != '\0') {
            ++pos_;
            return true;
        }
        return fail("geçersiz kaçış karakteri");
    }

    bool string() {
        ++pos_;  // opening quotation mark
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) {
                return fail("metin içinde kaçışsız denetim karakteri");
            }
            ++pos_;
            if (c == '\\' && !escape()) {
                return false;
            }
        }
        return fail("kapanmamış metin");
    }

    bool array(int depth) {
        ++pos_;
        skipSpace();
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!value(depth + 1)) {
                return false;
            }
            skipSpace();
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            if (peek() != ',') {
                return fail("',' ya da ']' bekleniyordu");
            }
            ++pos_;
        }
    }

    bool member(int depth) {
        skipSpace();
        if (peek() != '"') {
            return fail("üye adı bekleniyordu");
        }
        if (!string()) {
            return false;
        }
        skipSpace();
        if (peek() != ':') {
            return fail("':' bekleniyordu");
        }
        ++pos_;
        skipSpace();
        return value(depth + 1);
    }

    bool object(int depth) {
        ++pos_;
        skipSpace();
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (!member(depth)) {
                return false;
            }
            skipSpace();
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            if (peek() != ',') {
                return fail("',' ya da '}' bekleniyordu");
            }
            ++pos_;
        }
    }

    QByteArrayView text_;
    qsizetype pos_ = 0;
    JsonSyntaxError error_;
};

}  // namespace

std::optional<JsonSyntaxError> checkJsonSyntax(QByteArrayView text) {
    return SyntaxChecker(text).run();
}

}  // namespace quillmar
