// The single-instance pipe's names, its token and its first instance. Wine 8 ignores
// FILE_FLAG_FIRST_PIPE_INSTANCE and checks no pipe's DACL, so another user's pipe under the same
// name cannot be made here: the claim's decisions run against steps that answer as Windows would,
// and the real first instance is shown to keep clients away from itself and to let instances
// made as Qt makes them join it.

#include "platform/windows/instance_pipe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quillmar {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using windows::ClaimAttempt;
using windows::PipeClaim;
using windows::PipeClaimSteps;
using windows::PipeHolder;

constexpr wchar_t kToken[] = L"0123456789abcdef0123456789abcdef";
constexpr wchar_t kPlain[] =
    L"quillmar-1f2e3d4c5b6a7980-S-1-5-21-3623811015-3361044348-30300820-1013";

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(PipeName, carriesATokenOnlyInTheShapeTokensHave) {
    EXPECT_TRUE(windows::isPipeToken(kToken));
    for (const wchar_t* notToken :
         {L"", L"0123456789abcdef0123456789abcde", L"0123456789abcdef0123456789abcdef0",
          L"0123456789ABCDEF0123456789ABCDEF", L"0123456789abcdef0123456789abcdeg",
          L"S-1-5-21-1-2-3-1001"}) {
        EXPECT_FALSE(windows::isPipeToken(notToken)) << std::wstring_view(notToken).size();
    }
    const std::wstring named = windows::tokenPipeName(kPlain, kToken);
    EXPECT_EQ(named, std::wstring(kPlain) + L"-" + kToken);
    EXPECT_EQ(windows::plainPipeName(named), kPlain);
    // A plain name ends in the SID's last number, and is left as it is.
    EXPECT_EQ(windows::plainPipeName(kPlain), kPlain);
    const std::wstring upper = std::wstring(kPlain) + L"-0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(windows::plainPipeName(upper), upper);
    EXPECT_EQ(windows::plainPipeName(kToken), kToken);

    const Result<std::filesystem::path> file = windows::pipeTokenFile(kPlain);
    ASSERT_TRUE(file.ok()) << file.message();
    EXPECT_EQ(file->parent_path().filename(), L"Quillmar");
    EXPECT_EQ(file->filename(), std::wstring(kPlain) + L".pipe-token");
}

TEST(PipeToken, isReadOnlyWhenTheFileHoldsATokenAndNothingElse) {
    TempDir temp;
    const std::filesystem::path file = temp.path() / "pipe-token";
    EXPECT_FALSE(windows::readPipeToken(file).has_value()) << "no file";
    const std::string token = "0123456789abcdef0123456789abcdef";
    for (const std::string& text : {token, token + "\n", token + "\r\n"}) {
        writeFile(file, bytesOf(text));
        EXPECT_EQ(windows::readPipeToken(file), std::optional<std::wstring>(kToken));
    }
    for (const std::string& text : {std::string(), token.substr(1), token + "\n\n", token + "0",
                                    token + " ", std::string("0123456789ABCDEF0123456789ABCDEF"),
                                    std::string(token.size(), '\xC3'), std::string(4096, 'a')}) {
        writeFile(file, bytesOf(text));
        EXPECT_FALSE(windows::readPipeToken(file).has_value()) << text.substr(0, 40);
    }
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_FALSE(windows::readPipeToken(file).has_value()) << "a folder";
}

TEST(PipeToken, isStoredOnceInAPrivateFolderAndReplacedOnlyWhenAsked) {
    TempDir temp;
    const std::filesystem::path file = temp.path() / "Local" / "Quillmar" / "pipe-token";
    std::filesystem::create_directory(temp.path() / "Local");

    const Result<std::wstring> first = windows::storePipeToken(file, false);
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_TRUE(windows::isPipeToken(*first));
    EXPECT_EQ(windows::readPipeToken(file), *first);

    // Every later copy finds the same token.
    const Result<std::wstring> kept = windows::storePipeToken(file, false);
    ASSERT_TRUE(kept.ok()) << kept.message();
    EXPECT_EQ(*kept, *first);

    const Result<std::wstring> replaced = windows::storePipeToken(file, true);
    ASSERT_TRUE(replaced.ok()) << replaced.message();
    EXPECT_NE(*replaced, *first);
    EXPECT_EQ(windows::readPipeToken(file), *replaced);

    // A file holding anything else is no token and is replaced even unasked.
    writeFile(file, bytesOf("not a token"));
    const Result<std::wstring> repaired = windows::storePipeToken(file, false);
    ASSERT_TRUE(repaired.ok()) << repaired.message();
    EXPECT_EQ(windows::readPipeToken(file), *repaired);

    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename().wstring());
    }
    EXPECT_EQ(names, std::vector<std::wstring>{L"pipe-token"}) << "no temporary file is left";
}

std::wstring uniquePipeName(const wchar_t* what) {
    return std::wstring(L"quillmar-test-") + what + L"-" + std::to_wstring(::GetCurrentProcessId());
}

std::wstring fullName(const std::wstring& name) {
    return L"\\\\.\\pipe\\" + name;
}

// An instance made exactly as QLocalServer (Qt 6.4) makes each of its listeners.
HANDLE qtInstance(const std::wstring& name) {
    return ::CreateNamedPipeW(fullName(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                              PIPE_UNLIMITED_INSTANCES, 0, 0, 3000, nullptr);
}

HANDLE connectClient(const std::wstring& name) {
    return ::CreateFileW(fullName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
}

TEST(PipeClaim, keepsItsFirstInstanceFromEveryClientAndLetsQtsInstancesServeThem) {
    const std::wstring name = uniquePipeName(L"claim");
    EXPECT_EQ(windows::pipeHolder(name), PipeHolder::Nobody);
    ClaimAttempt attempt = windows::claimFirstInstance(name);
    ASSERT_NE(attempt.claim, nullptr) << attempt.error;

    // Only the claim's instance exists, and its own client holds it: a copy finds it busy.
    HANDLE early = connectClient(name);
    EXPECT_EQ(early, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));

    // Qt's listener joins the pipe, and the next copy reaches it.
    HANDLE listener = qtInstance(name);
    ASSERT_NE(listener, INVALID_HANDLE_VALUE) << ::GetLastError();
    HANDLE client = connectClient(name);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << ::GetLastError();
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(::ConnectNamedPipe(listener, &overlapped));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED))
        << "the client is connected to Qt's listener";
    EXPECT_EQ(windows::pipeHolder(name), PipeHolder::Unknown) << "every instance is busy now";
    ::CloseHandle(overlapped.hEvent);
    ::CloseHandle(client);
    ::CloseHandle(listener);

    // A free instance of this process's own pipe is this user's.
    HANDLE another = qtInstance(name);
    ASSERT_NE(another, INVALID_HANDLE_VALUE);
    EXPECT_EQ(windows::pipeHolder(name), PipeHolder::ThisUser);
    ::CloseHandle(another);

    // Once the claim and the instances are gone, so is the name.
    attempt.claim.reset();
    EXPECT_EQ(windows::pipeHolder(name), PipeHolder::Nobody);
    ClaimAttempt again = windows::claimFirstInstance(name);
    EXPECT_NE(again.claim, nullptr) << again.error;
}

// Steps that answer as Windows would for names another user (or this user's running copy) holds.
struct FakePipes {
    std::map<std::wstring, PipeHolder> held;
    std::vector<std::wstring> claimed;

    PipeClaimSteps steps() {
        PipeClaimSteps steps;
        steps.claimFirst = [this](std::wstring_view name) {
            claimed.emplace_back(name);
            const auto found = held.find(std::wstring(name));
            if (found != held.end()) {
                return ClaimAttempt{nullptr, ERROR_ACCESS_DENIED};
            }
            return ClaimAttempt{std::make_unique<PipeClaim>(nullptr, nullptr), ERROR_SUCCESS};
        };
        steps.holder = [this](std::wstring_view name) {
            const auto found = held.find(std::wstring(name));
            return found != held.end() ? found->second : PipeHolder::Nobody;
        };
        return steps;
    }
};

TEST(InstancePipeClaim, movesToATokenNameOnlyAwayFromAnotherUsersPipe) {
    const std::wstring plain = kPlain;
    const std::wstring stored = windows::tokenPipeName(plain, kToken);
    enum class Token { None, Stored };
    struct Case {
        const char* name;
        std::wstring start;  // the name instanceEndpoint gave
        Token token;         // what the token file holds before
        std::map<std::wstring, PipeHolder> held;
        bool claims;
        // The name held in the end: the start, the stored token's name, or a fresh token's name.
        enum { Start, StoredToken, FreshToken } ends;
    };
    const Case cases[] = {
        {"a free name", plain, Token::None, {}, true, Case::Start},
        {"a free token name", stored, Token::Stored, {}, true, Case::Start},
        {"another user's pipe",
         plain,
         Token::None,
         {{plain, PipeHolder::Other}},
         true,
         Case::FreshToken},
        {"another user's pipe, token stored by a copy that met it",
         plain,
         Token::Stored,
         {{plain, PipeHolder::Other}},
         true,
         Case::StoredToken},
        {"another user's pipe under the token name",
         stored,
         Token::Stored,
         {{stored, PipeHolder::Other}},
         true,
         Case::FreshToken},
        {"this user's running copy",
         plain,
         Token::None,
         {{plain, PipeHolder::ThisUser}},
         false,
         Case::Start},
        {"this user's copy, every instance busy",
         plain,
         Token::None,
         {{plain, PipeHolder::Unknown}},
         false,
         Case::Start},
        {"another user's pipe, this user's copy under the stored token",
         plain,
         Token::Stored,
         {{plain, PipeHolder::Other}, {stored, PipeHolder::ThisUser}},
         false,
         Case::Start},
    };
    for (const Case& c : cases) {
        TempDir temp;
        const std::filesystem::path file = temp.path() / "Quillmar" / "pipe-token";
        if (c.token == Token::Stored) {
            std::filesystem::create_directory(file.parent_path());
            writeFile(file, bytesOf("0123456789abcdef0123456789abcdef\n"));
        }
        FakePipes pipes;
        pipes.held = c.held;
        std::wstring name = c.start;
        const std::unique_ptr<PipeClaim> claim =
            windows::claimInstancePipe(name, file, pipes.steps());
        EXPECT_EQ(claim != nullptr, c.claims) << c.name;
        const std::optional<std::wstring> token = windows::readPipeToken(file);
        switch (c.ends) {
            case Case::Start:
                EXPECT_EQ(name, c.start) << c.name;
                EXPECT_EQ(token.has_value(), c.token == Token::Stored) << c.name;
                break;
            case Case::StoredToken:
                EXPECT_EQ(name, stored) << c.name;
                EXPECT_EQ(token, std::optional<std::wstring>(kToken)) << c.name;
                break;
            case Case::FreshToken:
                ASSERT_TRUE(token.has_value()) << c.name;
                EXPECT_NE(*token, kToken) << c.name;
                EXPECT_EQ(name, windows::tokenPipeName(plain, *token)) << c.name;
                break;
        }
        if (c.claims) {
            EXPECT_EQ(pipes.claimed.back(), name) << c.name << ": the name held is the one claimed";
        }
    }
}

TEST(InstancePipeClaim, givesUpWhenTheNameCannotBeMadeOrTheTokenNameIsTakenToo) {
    TempDir temp;
    const std::filesystem::path file = temp.path() / "Quillmar" / "pipe-token";
    FakePipes pipes;
    PipeClaimSteps steps = pipes.steps();
    steps.claimFirst = [](std::wstring_view) { return ClaimAttempt{nullptr, ERROR_PIPE_BUSY}; };
    std::wstring name = kPlain;
    EXPECT_EQ(windows::claimInstancePipe(name, file, steps), nullptr);
    EXPECT_EQ(name, kPlain);
    EXPECT_FALSE(std::filesystem::exists(file)) << "no token for a failure of another kind";

    // Another user holds every name: the plain one, and whatever token name comes next.
    steps.claimFirst = [](std::wstring_view) { return ClaimAttempt{nullptr, ERROR_ACCESS_DENIED}; };
    steps.holder = [](std::wstring_view) { return PipeHolder::Other; };
    EXPECT_EQ(windows::claimInstancePipe(name, file, steps), nullptr);
    EXPECT_EQ(name, kPlain);

    // No token file can be had (no local application data folder, or a file stands in place of
    // its folder): no name of its own either.
    FakePipes other;
    other.held = {{kPlain, PipeHolder::Other}};
    EXPECT_EQ(windows::claimInstancePipe(name, std::filesystem::path(), other.steps()), nullptr);
    EXPECT_EQ(name, kPlain);
    TempDir blocked;
    writeFile(blocked.path() / "Quillmar", {1});
    EXPECT_EQ(
        windows::claimInstancePipe(name, blocked.path() / "Quillmar" / "pipe-token", other.steps()),
        nullptr);
    EXPECT_EQ(name, kPlain);
}

}  // namespace
}  // namespace quillmar
