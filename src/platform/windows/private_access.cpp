#include "platform/windows/private_access.h"

// aclapi.h and sddl.h need the types of windows.h before them.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/windows_error_text.h"

namespace quillmar::windows {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

std::string pathUtf8(const std::filesystem::path& path) {
    return utf8OfWide(path.native());
}

Error failure(const char* action, const std::filesystem::path& path, const std::string& reason) {
    return makeError(std::string(action) + " " + pathUtf8(path) + ": " + reason);
}

Error failure(const char* action, const std::filesystem::path& path, DWORD code) {
    return failure(action, path, windowsErrorText(code));
}

Result<Sid> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    Sid sid(size);
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        return makeError("Could not make a well-known SID: " + windowsErrorText(::GetLastError()));
    }
    sid.resize(size);
    return sid;
}

struct Grant {
    const Sid* sid;
    DWORD inheritance;
};

// An ACL granting full control to each SID in turn. The vector's storage is suitably aligned for
// an ACL (operator new aligns for every fundamental type).
Result<std::vector<std::uint8_t>> fullControlAcl(std::initializer_list<Grant> grants) {
    DWORD size = sizeof(ACL);
    for (const Grant& grant : grants) {
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(grant.sid->size());
    }
    std::vector<std::uint8_t> acl(size);
    auto* list = reinterpret_cast<ACL*>(acl.data());
    if (!::InitializeAcl(list, size, ACL_REVISION)) {
        return makeError("Could not make an ACL: " + windowsErrorText(::GetLastError()));
    }
    for (const Grant& grant : grants) {
        auto* sid = const_cast<std::uint8_t*>(grant.sid->data());
        if (!::AddAccessAllowedAceEx(list, ACL_REVISION, grant.inheritance, FILE_ALL_ACCESS, sid)) {
            return makeError("Could not make an ACL: " + windowsErrorText(::GetLastError()));
        }
    }
    return acl;
}

// A self-relative descriptor with `owner` and a protected `dacl`.
Result<SecurityDescriptor> protectedDescriptor(const Sid& owner, std::vector<std::uint8_t>& dacl) {
    SECURITY_DESCRIPTOR absolute{};
    auto* ownerSid = const_cast<std::uint8_t*>(owner.data());
    if (!::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorOwner(&absolute, ownerSid, FALSE) ||
        !::SetSecurityDescriptorDacl(&absolute, TRUE, reinterpret_cast<ACL*>(dacl.data()), FALSE) ||
        !::SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return makeError("Could not make a security descriptor: " +
                         windowsErrorText(::GetLastError()));
    }
    DWORD size = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &size);
    SecurityDescriptor relative(size);
    if (size == 0 || !::MakeSelfRelativeSD(&absolute, relative.data(), &size)) {
        return makeError("Could not make a security descriptor: " +
                         windowsErrorText(::GetLastError()));
    }
    return relative;
}

bool validSid(const Sid& sid) {
    return !sid.empty() && ::IsValidSid(const_cast<std::uint8_t*>(sid.data()));
}

// Whether the two lists hold the same entries in the same order; their sizes may differ.
bool sameEntries(const ACL& a, const ACL& b) {
    if (a.AceCount != b.AceCount) {
        return false;
    }
    for (DWORD i = 0; i < a.AceCount; ++i) {
        void* first = nullptr;
        void* second = nullptr;
        if (!::GetAce(const_cast<ACL*>(&a), i, &first) ||
            !::GetAce(const_cast<ACL*>(&b), i, &second)) {
            return false;
        }
        const auto* header = static_cast<const ACE_HEADER*>(first);
        if (header->AceSize != static_cast<const ACE_HEADER*>(second)->AceSize ||
            std::memcmp(first, second, header->AceSize) != 0) {
            return false;
        }
    }
    return true;
}

// The facts of the folder open as `handle`; `descriptor` holds the memory its owner and DACL
// point into.
struct FoundFolder {
    FolderFacts facts;
    std::unique_ptr<void, LocalFreer> descriptor;
};

Result<FoundFolder> readFolder(HANDLE handle, const std::filesystem::path& folder) {
    FoundFolder found;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        return failure("Could not read", folder, ::GetLastError());
    }
    found.facts.attributes = tag.FileAttributes;
    found.facts.reparseTag = tag.ReparseTag;
    if (!::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr,
                                         &found.facts.volumeFlags, nullptr, 0)) {
        return failure("Could not read the volume of", folder, ::GetLastError());
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = ::GetSecurityInfo(
        handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &found.facts.owner, nullptr, &found.facts.dacl, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        return failure("Could not read the permissions of", folder, read);
    }
    found.descriptor.reset(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    found.facts.daclProtected = ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                                (control & SE_DACL_PROTECTED) != 0;
    return found;
}

HANDLE openFolder(const std::filesystem::path& folder, DWORD access) {
    return ::CreateFileW(
        folder.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

ACL* daclOf(SecurityDescriptor& descriptor) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted);
    return dacl;
}

Error refusal(const std::filesystem::path& folder, FolderVerdict verdict) {
    switch (verdict) {
        case FolderVerdict::NotAFolder:
            return failure("Could not make private", folder, "it is not a folder");
        case FolderVerdict::Link:
            return failure("Could not make private", folder,
                           "it is a link or junction, which is not followed");
        case FolderVerdict::ForeignOwner:
            return failure("Could not make private", folder, "another user owns it");
        case FolderVerdict::Private:
        case FolderVerdict::Tighten:
        case FolderVerdict::NoPermissions:
            break;
    }
    return failure("Could not make private", folder, "it is in use");
}

Result<FolderVerdict> judge(HANDLE handle, const std::filesystem::path& folder, const Sid& user,
                            SecurityDescriptor& wanted) {
    const Result<FoundFolder> found = readFolder(handle, folder);
    if (!found) {
        return found.error();
    }
    return judgeFolder(found->facts, user, *daclOf(wanted));
}

}  // namespace

Result<Sid> currentUserSidBytes() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return makeError("Could not read this process's user: " +
                         windowsErrorText(::GetLastError()));
    }
    const UniqueHandle closeToken(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size < sizeof(TOKEN_USER) ||
        !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return makeError("Could not read this process's user: " +
                         windowsErrorText(::GetLastError()));
    }
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    return Sid(bytes, bytes + ::GetLengthSid(sid));
}

Result<SecurityDescriptor> privateFolderDescriptor(const Sid& user) {
    if (!validSid(user)) {
        return makeError("Could not make a security descriptor: no valid user SID");
    }
    Result<Sid> system = wellKnownSid(WinLocalSystemSid);
    if (!system) {
        return system.error();
    }
    constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    Result<std::vector<std::uint8_t>> dacl =
        fullControlAcl({{&user, kInherited}, {&*system, kInherited}});
    if (!dacl) {
        return dacl.error();
    }
    return protectedDescriptor(user, *dacl);
}

Result<SecurityDescriptor> userPipeDescriptor(const Sid& user) {
    if (!validSid(user)) {
        return makeError("Could not make a security descriptor: no valid user SID");
    }
    Result<std::vector<std::uint8_t>> dacl = fullControlAcl({{&user, 0}});
    if (!dacl) {
        return dacl.error();
    }
    return protectedDescriptor(user, *dacl);
}

std::wstring descriptorText(const SecurityDescriptor& descriptor) {
    wchar_t* text = nullptr;
    if (descriptor.empty() ||
        !::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            const_cast<std::uint8_t*>(descriptor.data()), SDDL_REVISION_1,
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return {};
    }
    std::wstring result(text);
    ::LocalFree(text);
    return result;
}

bool isNameSurrogate(DWORD reparseTag) {
    return IsReparseTagNameSurrogate(reparseTag);
}

FolderVerdict judgeFolder(const FolderFacts& facts, const Sid& user, const ACL& wanted) {
    if ((facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        isNameSurrogate(facts.reparseTag)) {
        return FolderVerdict::Link;
    }
    if ((facts.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return FolderVerdict::NotAFolder;
    }
    if ((facts.volumeFlags & FILE_PERSISTENT_ACLS) == 0) {
        return FolderVerdict::NoPermissions;
    }
    if (facts.owner == nullptr || !::IsValidSid(facts.owner) || !validSid(user)) {
        return FolderVerdict::ForeignOwner;
    }
    if (!::EqualSid(facts.owner, const_cast<std::uint8_t*>(user.data())) &&
        !::IsWellKnownSid(facts.owner, WinLocalSystemSid) &&
        !::IsWellKnownSid(facts.owner, WinBuiltinAdministratorsSid)) {
        return FolderVerdict::ForeignOwner;
    }
    if (facts.daclProtected && facts.dacl != nullptr && sameEntries(*facts.dacl, wanted)) {
        return FolderVerdict::Private;
    }
    return FolderVerdict::Tighten;
}

Status makePrivateFolder(const std::filesystem::path& folder) {
    Result<Sid> user = currentUserSidBytes();
    if (!user) {
        return failure("Could not make private", folder, user.message());
    }
    Result<SecurityDescriptor> wanted = privateFolderDescriptor(*user);
    if (!wanted) {
        return failure("Could not make private", folder, wanted.message());
    }
    // Created with its descriptor, so the folder is never open to others, not even for a moment.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, wanted->data(), FALSE};
    if (!::CreateDirectoryW(folder.c_str(), &attributes) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return failure("Could not create directory", folder, ::GetLastError());
    }
    // The folder itself, never what a link or junction in its place points to; judged and changed
    // through this one handle, so nothing can be swapped in between. The owner has WRITE_DAC
    // whatever the DACL says; where it is denied, the folder is looked at once more only to say
    // why.
    HANDLE handle = openFolder(folder, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        HANDLE looked = code == ERROR_ACCESS_DENIED
                            ? openFolder(folder, READ_CONTROL | FILE_READ_ATTRIBUTES)
                            : INVALID_HANDLE_VALUE;
        const UniqueHandle closeLooked(looked == INVALID_HANDLE_VALUE ? nullptr : looked);
        const Result<FolderVerdict> verdict = looked != INVALID_HANDLE_VALUE
                                                  ? judge(looked, folder, *user, *wanted)
                                                  : Result<FolderVerdict>(FolderVerdict::Tighten);
        if (verdict && *verdict != FolderVerdict::Tighten && *verdict != FolderVerdict::Private) {
            return refusal(folder, *verdict);
        }
        return failure("Could not make private", folder, code);
    }
    const UniqueHandle closeFolder(handle);
    const Result<FolderVerdict> verdict = judge(handle, folder, *user, *wanted);
    if (!verdict) {
        return verdict.error();
    }
    if (*verdict == FolderVerdict::Private || *verdict == FolderVerdict::NoPermissions) {
        return Ok{};
    }
    if (*verdict != FolderVerdict::Tighten) {
        return refusal(folder, *verdict);
    }
    // Only the DACL: the owner is the user, or SYSTEM or the Administrators, who keep every right
    // anyway; changing an owner would need rights the user's own folder need not grant.
    const DWORD set = ::SetSecurityInfo(
        handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, daclOf(*wanted), nullptr);
    if (set != ERROR_SUCCESS) {
        return failure("Could not make private", folder, set);
    }
    return Ok{};
}

}  // namespace quillmar::windows
