#pragma once
// Access for this user alone, as Windows grants it: the security descriptors of the client's
// folder and of its single-instance pipe, and the folder made private on disk. Plain Win32, no
// Qt: the box store uses it for the client's folder, the instance endpoint for its pipe, and the
// tests run it under Wine (which keeps no descriptor it is given on a file, so the descriptors are
// checked as built, and the folder's handling through the facts it is judged on).

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace quillmar::windows {

// A SID, or a self-relative security descriptor, as its bytes.
using Sid = std::vector<std::uint8_t>;
using SecurityDescriptor = std::vector<std::uint8_t>;

// The SID of this process's user.
Result<Sid> currentUserSidBytes();

// The client's folder: owned by `user`; a protected DACL (nothing inherited from the documents
// folder, which may be shared, redirected or synced) with full control for `user` and SYSTEM, both
// inherited by every file and folder made inside.
Result<SecurityDescriptor> privateFolderDescriptor(const Sid& user);

// The single-instance pipe: owned by `user`, full control for `user` and nobody else. Full control
// includes FILE_CREATE_PIPE_INSTANCE, which the later instances of the pipe need (a pipe's
// descriptor is the one of its first instance; the descriptors of later ones are ignored).
Result<SecurityDescriptor> userPipeDescriptor(const Sid& user);

// The descriptor in the system's text form (SDDL), owner and DACL; empty when it cannot be written.
std::wstring descriptorText(const SecurityDescriptor& descriptor);

// What a folder that is to hold the client's files is found to be.
struct FolderFacts {
    DWORD attributes = 0;   // FILE_ATTRIBUTE_*
    DWORD reparseTag = 0;   // meaningful with FILE_ATTRIBUTE_REPARSE_POINT
    DWORD volumeFlags = 0;  // FILE_PERSISTENT_ACLS and the like
    PSID owner = nullptr;
    PACL dacl = nullptr;  // null: no DACL at all, which lets everyone in
    bool daclProtected = false;
};

enum class FolderVerdict {
    Private,        // owned by the user (or SYSTEM, or the Administrators), with exactly the wanted
                    // DACL, protected: nothing to do
    Tighten,        // the same owners, another DACL: the wanted one is set
    NotAFolder,     // a file stands at the path
    Link,           // a symbolic link or junction: it is not followed to wherever it points
    NoPermissions,  // the volume keeps no permissions (FAT, exFAT): the folder cannot be made
                    // private and is used as it is, as on Linux, where such a volume shows every
                    // file as the user's
    ForeignOwner,   // another user's folder: neither used nor changed
};

// Judges a folder by its facts against the DACL it should have (the one in
// privateFolderDescriptor). A folder owned by SYSTEM or the Administrators group counts as the
// user's: those already hold every right on the machine, and an elevated run of an older version,
// or a deployment script, leaves folders owned by them.
FolderVerdict judgeFolder(const FolderFacts& facts, const Sid& user, const ACL& wanted);

// Whether a reparse point with this tag stands for another name (symbolic links, junctions and
// mount points): following it would lead elsewhere. Other tags (cloud files, deduplication,
// compression) keep the file's own data and name.
bool isNameSurrogate(DWORD reparseTag);

// Creates `folder` (its parent must exist) private to this user, or makes an existing one private
// (its DACL set, its owner kept; files inside get the new inherited entries). A folder judged
// NotAFolder, Link or ForeignOwner is refused with an error naming it and the reason, and left as
// it is; one on a volume without permissions is used as it is.
Status makePrivateFolder(const std::filesystem::path& folder);

}  // namespace quillmar::windows
