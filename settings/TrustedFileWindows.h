#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace vesperkeep {

// What the trust rule looks at: the settings file itself, or the folder that holds it.
enum class TTrustedObject { File, Folder };

// One account that may change the settings, and how: "owns", or the rights it holds, in the
// order of the access list ("write", "append to", "delete", "change the access list of", "take
// ownership of" for the file; "create files in", "delete files in", ... for the folder).
struct TUntrustedAccess {
    std::string Sid;                 // "S-1-5-32-545"
    std::vector<std::string> Rights; // "owns" where the account is the owner
};

// The trust rule, on the owner and access list of a file or folder, for a program run by
// `runningUser`. The running user, Administrators, SYSTEM and TrustedInstaller may own the
// object and hold any right; any other account is told where it owns the object or may write,
// append to, delete, change the access list of or take ownership of the file, or create or
// delete files in the folder, change its access list or take it over. A descriptor without an
// access list lets everyone do everything. A deny entry takes away what the entries after it
// give the same account; entries that only pass down to new files are left to those files.
// Empty when nobody else may change the object.
std::vector<TUntrustedAccess> UntrustedAccess(PSECURITY_DESCRIPTOR descriptor, PSID runningUser,
                                              TTrustedObject object);

// The account's name for a SID as the system knows it ("BUILTIN\Users"), or the SID itself.
using TAccountName = std::function<std::string(const std::string& sid)>;

// The refusal's text: "dbbkcfg.txt may be changed by other users: ACCOUNT may RIGHTS PATH; ...
// As an administrator, run:" and the icacls lines that give the folder to Administrators,
// SYSTEM and Administrators full control and Users reading, and the file the folder's rights;
// "Then start Vesperkeep again" ends it.
std::string UntrustedSettingsText(const std::string& filePath, const std::string& folderPath,
                                  const std::vector<TUntrustedAccess>& file,
                                  const std::vector<TUntrustedAccess>& folder,
                                  const TAccountName& nameOf);

// Throws EUntrustedSettings with that text when other accounts may change the open file `file`
// (its path `path`) or its folder; EInOutError when a descriptor cannot be read.
void CheckSettingsFileTrusted(HANDLE file, const std::string& path);

// Throws the EInOutError for a failed system call: "File not found", "Access denied", otherwise
// the system's own text.
[[noreturn]] void ThrowFileError(unsigned long error);

} // namespace vesperkeep
