/*
 * Decides on Windows whether any account besides the running user, administrators, LocalSystem and
 * TrustedInstaller could change the settings file or its folder, and builds the refusal text.
 * CheckSettingsFileTrusted reads the owner and access list of the already open file and of its
 * folder, which it reopens by path. UntrustedAccess turns each into a list of accounts with the
 * rights they hold, keeping each account's first-seen order. When either list is non-empty,
 * UntrustedSettingsText names those accounts through AccountName, adds icacls commands that repair
 * the folder and the file, and the text is thrown as EUntrustedSettings.
 */
#include "TrustedFileWindows.h"

#include "Errors.h"
#include "FullPathName.h"
#include "OwnedHandleWindows.h"
#include "SystemErrorText.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vesperkeep {

namespace {

// Compared as text with what ConvertSidToStringSidA produces, so they are written in that form.
constexpr const char* Administrators = "S-1-5-32-544";
constexpr const char* LocalSystem = "S-1-5-18";
constexpr const char* Users = "S-1-5-32-545";
constexpr const char* Everyone = "S-1-1-0";
constexpr const char* TrustedInstaller =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// Placeholders that stand for whoever creates or owns an object; they give no one else a right.
constexpr std::array<const char*, 3> Placeholders{"S-1-3-0", "S-1-3-1", "S-1-3-4"};

// One access bit and the words the message uses for it, as in "may write and delete".
struct TRight {
    DWORD Mask;
    const char* Words;
};

// The rights by which another account could put its own commands into the settings. Whoever
// may delete a file or create one in its place needs no right on the file's content.
constexpr std::array<TRight, 5> FileRights{{{FILE_WRITE_DATA, "write"},
                                            {FILE_APPEND_DATA, "append to"},
                                            {DELETE, "delete"},
                                            {WRITE_DAC, "change the access list of"},
                                            {WRITE_OWNER, "take ownership of"}}};
// FILE_DELETE_CHILD lets an account remove our file whatever the file's own list says, and
// FILE_ADD_FILE lets it create one in its place.
constexpr std::array<TRight, 4> FolderRights{{{FILE_ADD_FILE, "create files in"},
                                              {FILE_DELETE_CHILD, "delete files in"},
                                              {WRITE_DAC, "change the access list of"},
                                              {WRITE_OWNER, "take ownership of"}}};

// A SID that is null or cannot be converted reads as "(unknown account)", which Trusted never
// accepts, so it is reported rather than passed over.
std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return "(unknown account)";
    std::string result(text);
    LocalFree(text);
    return result;
}

bool Trusted(const std::string& sid, const std::string& runningUser) {
    return sid == runningUser || sid == Administrators || sid == LocalSystem ||
           sid == TrustedInstaller;
}

bool Placeholder(const std::string& sid) {
    return std::find(Placeholders.begin(), Placeholders.end(), sid) != Placeholders.end();
}

// Takes a reference into the vector that a later push_back may invalidate, so AddRights calls it
// afresh for each right instead of keeping one.
TUntrustedAccess& EntryFor(std::vector<TUntrustedAccess>& found, const std::string& sid) {
    const auto entry = std::find_if(found.begin(), found.end(),
                                    [&](const TUntrustedAccess& e) { return e.Sid == sid; });
    if (entry != found.end())
        return *entry;
    found.push_back({sid, {}});
    return found.back();
}

// The rights each account is given on the object itself, in the order of the list, less what a
// deny entry before the grant took from that same account.
std::vector<std::pair<std::string, DWORD>> GrantedRights(PACL list) {
    std::vector<std::pair<std::string, DWORD>> granted;
    std::vector<std::pair<std::string, DWORD>> denied;
    // Only deny entries already met are in the list, so a deny that follows a grant takes nothing
    // from it. Example: deny Users FILE_WRITE_DATA, then grant Users FILE_GENERIC_WRITE, leaves
    // "append to" reported.
    const auto deniedTo = [&](const std::string& sid) {
        const auto entry = std::find_if(denied.begin(), denied.end(),
                                        [&](const auto& e) { return e.first == sid; });
        return entry == denied.end() ? DWORD{0} : entry->second;
    };
    // Maps GENERIC_WRITE and GENERIC_ALL to file rights; without it a grant of GENERIC_ALL would
    // match no bit in FileRights or FolderRights.
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                            FILE_ALL_ACCESS};
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        // An entry that cannot be read neither grants nor denies.
        if (!GetAce(list, index, &entry))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Inherit-only entries apply to children created later, not to this object.
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        // The allowed and denied entries, plain and conditional, share one layout. A condition
        // is not weighed: a conditional grant counts, a conditional deny takes nothing away.
        const bool grant = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                           header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        const bool deny = header->AceType == ACCESS_DENIED_ACE_TYPE;
        if (!grant && !deny)
            continue;
        // Safe for deny entries too because both share the header, mask and inline SID layout;
        // SidStart is where the SID begins.
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        DWORD mask = ace->Mask;
        MapGenericMask(&mask, &mapping);
        const std::string sid = SidText(&ace->SidStart);
        if (deny)
            denied.emplace_back(sid, mask);
        else
            granted.emplace_back(sid, mask & ~deniedTo(sid));
    }
    return granted;
}

// An account gets an entry only when one of the listed rights is in its mask, and each right's
// words appear once even when several entries grant it.
template <std::size_t Count>
void AddRights(std::vector<TUntrustedAccess>& found, const std::string& sid, DWORD mask,
               const std::array<TRight, Count>& rights) {
    for (const TRight& right : rights) {
        if (!(mask & right.Mask))
            continue;
        auto& words = EntryFor(found, sid).Rights;
        if (std::find(words.begin(), words.end(), right.Words) == words.end())
            words.emplace_back(right.Words);
    }
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& words) {
    // ["write", "delete", "take ownership of"] gives "write, delete and take ownership of"; an
    // empty list gives "".
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

std::string LastPart(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The separator depends on whether the text still ends with the heading's colon: the first clause
// follows with a space, later ones with "; ". Ownership is its own clause, e.g. "X owns path; X
// may write path". The text must not be empty, since back() is read.
void Describe(std::string& text, const std::vector<TUntrustedAccess>& found,
              const std::string& path, const TAccountName& nameOf) {
    for (const TUntrustedAccess& access : found) {
        std::vector<std::string> rights = access.Rights;
        const auto owns = std::find(rights.begin(), rights.end(), "owns");
        const std::string name = nameOf(access.Sid);
        if (owns != rights.end()) {
            rights.erase(owns);
            text += (text.back() == ':' ? " " : "; ") + name + " owns " + path;
        }
        if (!rights.empty())
            text +=
                (text.back() == ':' ? " " : "; ") + name + " may " + Listed(rights) + " " + path;
    }
}

// Returns the SID text unchanged when it is no SID (such as "(no owner)") or has no name; a name
// or domain longer than the 256-byte buffers fails the lookup and so shows the SID.
std::string AccountName(const std::string& sidText) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(sidText.c_str(), &sid))
        return sidText;
    char name[256] = {};
    char domain[256] = {};
    DWORD nameLength = sizeof name;
    DWORD domainLength = sizeof domain;
    SID_NAME_USE use{};
    const bool found =
        LookupAccountSidA(nullptr, sid, name, &nameLength, domain, &domainLength, &use);
    LocalFree(sid);
    if (!found || name[0] == '\0')
        return sidText;
    return domain[0] ? std::string(domain) + "\\" + name : std::string(name);
}

// The security descriptor of an open file or folder, freed with the object.
class TDescriptor {
public:
    // GetSecurityInfo returns its error instead of setting the last error. The owner and list read
    // later point into this descriptor, so it must outlive UntrustedAccess's use of them.
    explicit TDescriptor(HANDLE object) {
        const DWORD error = GetSecurityInfo(object, SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, nullptr, nullptr, &Descriptor);
        if (error != ERROR_SUCCESS)
            ThrowFileError(error);
    }
    ~TDescriptor() { LocalFree(Descriptor); }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    PSECURITY_DESCRIPTOR Get() const { return Descriptor; }

private:
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
};

// The user the process runs as, as a SID in a buffer of its own.
std::vector<char> RunningUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        ThrowFileError(GetLastError());
    const TOwnedHandle owned(token);
    // The first call only reports the size needed and fails; the second fills the buffer. The
    // TOKEN_USER's Sid points into that same buffer.
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<char> buffer(length);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), length, &length))
        ThrowFileError(GetLastError());
    return buffer;
}

// "C:\ProgramData\Vesperkeep" of "C:\ProgramData\Vesperkeep\dbbkcfg.txt"; "C:\" of "C:\x".
std::string FolderOf(const std::string& fullPath) {
    // "C:" alone would name the drive's current folder, so a drive root gets its backslash back:
    // "C:\x" gives "C:\".
    const std::size_t separator = fullPath.find_last_of("\\/");
    if (separator == std::string::npos)
        return ".";
    const std::string folder = fullPath.substr(0, separator);
    return folder.size() == 2 && folder[1] == ':' ? folder + "\\" : folder;
}

} // namespace

void ThrowFileError(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        throw EInOutError("File not found");
    case ERROR_ACCESS_DENIED:
        throw EInOutError("Access denied");
    default:
        throw EInOutError(SystemErrorText(error));
    }
}

std::vector<TUntrustedAccess> UntrustedAccess(PSECURITY_DESCRIPTOR descriptor, PSID runningUser,
                                              TTrustedObject object) {
    const std::string user = SidText(runningUser);
    std::vector<TUntrustedAccess> found;

    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    // An owner that is missing or cannot be read is reported under "(no owner)", which refuses the
    // file.
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || !owner)
        EntryFor(found, "(no owner)").Rights.emplace_back("owns");
    else if (const std::string sid = SidText(owner); !Trusted(sid, user))
        EntryFor(found, sid).Rights.emplace_back("owns");

    BOOL present = FALSE;
    PACL list = nullptr;
    BOOL listDefaulted = FALSE;
    // An unreadable list counts as no list, which the next step treats as full access for
    // Everyone.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &listDefaulted))
        present = FALSE;
    // No access list at all (FAT, or a null DACL) lets everyone do everything.
    std::vector<std::pair<std::string, DWORD>> granted =
        present && list ? GrantedRights(list)
                        : std::vector<std::pair<std::string, DWORD>>{{Everyone, FILE_ALL_ACCESS}};
    for (const auto& [sid, mask] : granted) {
        // Grants to the placeholder SIDs add nothing, as they stand for an owner or creator rather
        // than another account.
        if (Trusted(sid, user) || Placeholder(sid))
            continue;
        if (object == TTrustedObject::File)
            AddRights(found, sid, mask, FileRights);
        else
            AddRights(found, sid, mask, FolderRights);
    }
    return found;
}

std::string UntrustedSettingsText(const std::string& filePath, const std::string& folderPath,
                                  const std::vector<TUntrustedAccess>& file,
                                  const std::vector<TUntrustedAccess>& folder,
                                  const TAccountName& nameOf) {
    std::string text = LastPart(filePath) + " may be changed by other users:";
    Describe(text, file, filePath, nameOf);
    Describe(text, folder, folderPath, nameOf);
    // Everyone given a right beyond the three the folder keeps is taken out by name, inherited
    // or not.
    std::vector<std::string> others;
    // Only real SIDs are removed by name, so "(no owner)" and "(unknown account)" are left out;
    // Users is kept because the grant below gives it read and execute.
    for (const auto* found : {&file, &folder})
        for (const TUntrustedAccess& access : *found)
            if (access.Sid.rfind("S-", 0) == 0 && access.Sid != Users &&
                std::find(others.begin(), others.end(), access.Sid) == others.end())
                others.push_back(access.Sid);
    const std::string quotedFolder = "\"" + folderPath + "\"";
    const std::string quotedFile = "\"" + filePath + "\"";
    // Makes Administrators the owner, drops inherited entries and sets full control for
    // LocalSystem and Administrators and read and execute for Users, passed on to files and
    // subfolders; the file then gets the same owner and /reset takes the folder's list.
    text += ". As an administrator, run:\nicacls " + quotedFolder + " /setowner *" +
            Administrators + "\nicacls " + quotedFolder + " /inheritance:r /grant:r *" +
            LocalSystem + ":(OI)(CI)F *" + Administrators + ":(OI)(CI)F *" + Users + ":(OI)(CI)RX";
    if (!others.empty()) {
        text += "\nicacls " + quotedFolder + " /remove:g";
        for (const std::string& sid : others)
            text += " *" + sid;
    }
    // A closing sentence, so that the full stop the error display adds lands on no icacls line.
    text += "\nicacls " + quotedFile + " /setowner *" + Administrators + "\nicacls " + quotedFile +
            " /reset\nThen start Vesperkeep again";
    return text;
}

void CheckSettingsFileTrusted(HANDLE file, const std::string& path) {
    // A full path, so that a bare "dbbkcfg.txt" still yields a real folder instead of ".".
    const std::string filePath = FullPathName(path);
    const std::string folderPath = FolderOf(filePath);
    // READ_CONTROL is all the folder's descriptor needs; backup semantics open a folder.
    const TOwnedHandle folder(CreateFileA(
        folderPath.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder)
        ThrowFileError(GetLastError());
    // The vector must stay alive while userSid, which points into it, is used.
    std::vector<char> user = RunningUser();
    const PSID userSid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const TDescriptor fileDescriptor(file);
    const TDescriptor folderDescriptor(folder.Get());
    const auto fileAccess = UntrustedAccess(fileDescriptor.Get(), userSid, TTrustedObject::File);
    const auto folderAccess =
        UntrustedAccess(folderDescriptor.Get(), userSid, TTrustedObject::Folder);
    if (fileAccess.empty() && folderAccess.empty())
        return;
    throw EUntrustedSettings(
        UntrustedSettingsText(filePath, folderPath, fileAccess, folderAccess, AccountName));
}

} // namespace vesperkeep
