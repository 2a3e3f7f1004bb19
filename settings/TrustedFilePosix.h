#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vesperkeep {

// An account and a group as the account database knows them.
struct TAccount {
    std::string Name;
    gid_t PrimaryGroup;
};
struct TGroup {
    std::string Name;
    std::vector<std::string> Members; // those listed by name; primary members are not
};

// Who runs the program and the account database, for deciding who else may change a file. Tests
// put a fake in place of the system's.
class TUserAccounts {
public:
    virtual ~TUserAccounts() = default;

    // The user whose rights the program runs with.
    virtual uid_t RunningUser() const = 0;
    // Nothing when the database has no such account or group.
    virtual std::optional<TAccount> Account(uid_t user) const = 0;
    virtual std::optional<TGroup> Group(gid_t group) const = 0;
};

// The running process and the system's account database.
class TSystemUserAccounts final : public TUserAccounts {
public:
    uid_t RunningUser() const override;
    std::optional<TAccount> Account(uid_t user) const override;
    std::optional<TGroup> Group(gid_t group) const override;
};

// True when the group belongs to the user alone: it bears the user's name, it is the user's
// primary group, and it lists no member other than the user. Whether some other account also has
// it as its primary group is not looked up, since that means reading the whole account database,
// which network directories make slow or refuse.
bool IsPrivateGroup(const TUserAccounts& accounts, gid_t group, uid_t user);

// Opens a file for reading that only the running user or root can change, and returns its
// descriptor, which the caller closes. Anyone who can change the settings file can run commands
// with this program's rights, so the file is refused unless it is a regular file that belongs to
// the running user or root, that no other user may write, and that lies in a folder no other
// user may change the entries of. Symbolic links are followed one step at a time and each is held
// to the same rules as a file, its folder included. The checks look at what was actually opened,
// so nothing can be swapped in between check and read.
//
// Throws EInOutError: "<name> is not a regular file", "<name> may be changed by other users"
// (with the last part of the path as name), or the text of ThrowFileError.
int OpenTrustedFile(const std::string& path, const TUserAccounts& accounts);

// Throws the EInOutError for a failed system call: "File not found", "Access denied", otherwise
// the system's own text.
[[noreturn]] void ThrowFileError(int error);

} // namespace vesperkeep
