// The installer's custom actions that need more than a command line (CustomAction.idt).
//
// PutAsidePlantedSettings. Any user may create folders in ProgramData, so a user can make
// the settings folder and a dbbkcfg.txt of their own before the package comes; they stay its
// owner, and an owner may always change a file's access list, so its stop command would run with
// an administrator's rights at every sign-in. Deferred and run as the system account, with the
// settings folder as its CustomActionData: a dbbkcfg.txt that neither Administrators, SYSTEM nor
// the account the action runs as (the system account on Windows) owns is renamed to
// dbbkcfg.untrusted-owner.txt (or -2, -3, ...) and the blank settings then take its place
// (MakeSettings). Each step is a line of the installation log; a file it cannot put aside fails
// the install, which rolls back.
//
// WriteLogonTask. The logon task's definition names the program and the settings folder;
// INSTALLFOLDER and SETTINGSFOLDER may move either, so the definition is written for this
// install from the template beside the program (logon-task.template.xml, UTF-16): the default
// paths in it are replaced by the install's own, with CustomActionData as
// "[INSTALLFOLDER]|[SETTINGSFOLDER]", and the result is logon-task.xml beside it, which
// RegisterLogonTask hands to schtasks. A step that fails fails the install.
#include "settings/SystemErrorText.h"

#include <windows.h>

// After <windows.h>, which they need.
#include <aclapi.h>
#include <msiquery.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace {

constexpr const char* Administrators = "S-1-5-32-544";
constexpr const char* LocalSystem = "S-1-5-18";

// One line of the installation log, "Vesperkeep: " and the text.
void Log(MSIHANDLE install, const std::string& text) {
    PMSIHANDLE record = MsiCreateRecord(1);
    MsiRecordSetStringA(record, 0, "[1]");
    MsiRecordSetStringA(record, 1, ("Vesperkeep: " + text).c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

std::string Property(MSIHANDLE install, const char* name) {
    DWORD length = 0;
    char empty[1] = {};
    MsiGetPropertyA(install, name, empty, &length);
    std::vector<char> value(length + 1);
    length = static_cast<DWORD>(value.size());
    if (MsiGetPropertyA(install, name, value.data(), &length) != ERROR_SUCCESS)
        return {};
    return std::string(value.data(), length);
}

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return "no owner";
    std::string result(text);
    LocalFree(text);
    return result;
}

// "BUILTIN\Administrators (S-1-5-32-544)", or the SID alone where it names no account.
std::string Account(PSID sid) {
    char name[256] = {};
    char domain[256] = {};
    DWORD nameLength = sizeof name;
    DWORD domainLength = sizeof domain;
    SID_NAME_USE use{};
    const std::string text = SidText(sid);
    if (!sid || !LookupAccountSidA(nullptr, sid, name, &nameLength, domain, &domainLength, &use) ||
        !name[0])
        return text;
    return (domain[0] ? std::string(domain) + "\\" : std::string()) + name + " (" + text + ")";
}

// The SID of the account this action runs as.
std::string RunningAccount() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<char> buffer(length);
    const bool read = GetTokenInformation(token, TokenUser, buffer.data(), length, &length);
    CloseHandle(token);
    return read ? SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) : std::string();
}

std::string ErrorText(DWORD error) {
    return vesperkeep::SystemErrorText(error) + " (error " + std::to_string(error) + ")";
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The template's paths for a default install, as the Task Scheduler expands them.
constexpr const wchar_t* DefaultProgram = L"%ProgramFiles%\\Vesperkeep\\vesperkeep.exe";
constexpr const wchar_t* DefaultSettingsFolder = L"%ProgramData%\\Vesperkeep";

std::wstring WideProperty(MSIHANDLE install, const wchar_t* name) {
    DWORD length = 0;
    wchar_t empty[1] = {};
    MsiGetPropertyW(install, name, empty, &length);
    std::vector<wchar_t> value(length + 1);
    length = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &length) != ERROR_SUCCESS)
        return {};
    return std::wstring(value.data(), length);
}

std::string Narrow(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length, nullptr, nullptr);
    return result;
}

// A path as the text of an XML element.
std::wstring XmlText(const std::wstring& text) {
    std::wstring escaped;
    for (const wchar_t c : text) {
        if (c == L'&')
            escaped += L"&amp;";
        else if (c == L'<')
            escaped += L"&lt;";
        else if (c == L'>')
            escaped += L"&gt;";
        else
            escaped += c;
    }
    return escaped;
}

// Replaces the one occurrence of `what`; false where it is not there exactly once.
bool ReplaceOnce(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    const std::size_t at = text.find(what);
    if (at == std::wstring::npos || text.find(what, at + 1) != std::wstring::npos)
        return false;
    text.replace(at, what.size(), with);
    return true;
}

// The whole of a small file; false where it cannot be read.
bool ReadWhole(const std::wstring& path, std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[4096];
    DWORD count = 0;
    bool read = true;
    while ((read = ReadFile(file, buffer, sizeof buffer, &count, nullptr)) && count > 0)
        bytes.append(buffer, count);
    CloseHandle(file);
    return read;
}

// Writes the file anew; false where it cannot be written whole.
bool WriteWhole(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD count = 0;
    const bool written =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
        count == bytes.size();
    return CloseHandle(file) && written;
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall WriteLogonTask(MSIHANDLE install) {
    const std::wstring folders = WideProperty(install, L"CustomActionData");
    const std::size_t bar = folders.find(L'|');
    if (bar == std::wstring::npos || bar == 0 || bar + 1 == folders.size()) {
        Log(install, "the logon task: no folders were handed over (" + Narrow(folders) + ")");
        return ERROR_INSTALL_FAILURE;
    }
    std::wstring programFolder = folders.substr(0, bar);
    if (programFolder.back() != L'\\')
        programFolder += L'\\';
    const std::wstring program = programFolder + L"vesperkeep.exe";
    const std::wstring settingsFolder = WithoutTrailingBackslash(folders.substr(bar + 1));
    const std::wstring templatePath = programFolder + L"logon-task.template.xml";
    const std::wstring taskPath = programFolder + L"logon-task.xml";

    std::string bytes;
    const bool read = ReadWhole(templatePath, bytes);
    if (!read || bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0 || bytes.size() % 2) {
        Log(install, "the logon task's template " + Narrow(templatePath) +
                         " is missing or not UTF-16 with its byte-order mark");
        return ERROR_INSTALL_FAILURE;
    }
    std::wstring task((bytes.size() - 2) / 2, L'\0');
    for (std::size_t i = 0; i < task.size(); ++i)
        task[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                       static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
    if (!ReplaceOnce(task, DefaultProgram, XmlText(program)) ||
        !ReplaceOnce(task, DefaultSettingsFolder, XmlText(settingsFolder))) {
        Log(install, "the logon task's template " + Narrow(templatePath) +
                         " does not name the program and the settings folder once each");
        return ERROR_INSTALL_FAILURE;
    }
    std::string written("\xFF\xFE", 2);
    for (const wchar_t c : task) {
        written += static_cast<char>(c & 0xFF);
        written += static_cast<char>((c >> 8) & 0xFF);
    }
    if (!WriteWhole(taskPath, written)) {
        Log(install, "the logon task's definition " + Narrow(taskPath) + " cannot be written");
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "the logon task starts " + Narrow(program) + " in " + Narrow(settingsFolder) +
                     " (" + Narrow(taskPath) + ")");
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall PutAsidePlantedSettings(MSIHANDLE install) {
    std::string folder = Property(install, "CustomActionData");
    if (folder.empty()) {
        Log(install, "no settings folder was handed over; nothing checked");
        return ERROR_INSTALL_FAILURE;
    }
    if (folder.back() != '\\')
        folder += '\\';
    const std::string settings = folder + "dbbkcfg.txt";
    if (!Exists(settings)) {
        Log(install, settings + " is not there yet; the blank settings will be made");
        return ERROR_SUCCESS;
    }

    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error =
        GetNamedSecurityInfoA(settings.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        Log(install, "the owner of " + settings + " cannot be read: " + ErrorText(error));
        return ERROR_INSTALL_FAILURE;
    }
    const std::string ownerSid = SidText(owner);
    const std::string ownerName = Account(owner);
    LocalFree(descriptor);
    if (ownerSid == Administrators || ownerSid == LocalSystem || ownerSid == RunningAccount()) {
        Log(install, settings + " belongs to " + ownerName + ": kept as it is");
        return ERROR_SUCCESS;
    }

    std::string aside = folder + "dbbkcfg.untrusted-owner.txt";
    for (int number = 2; Exists(aside); ++number)
        aside = folder + "dbbkcfg.untrusted-owner-" + std::to_string(number) + ".txt";
    if (!MoveFileExA(settings.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
        Log(install, settings + " belongs to " + ownerName +
                         ", not to Administrators or SYSTEM, and cannot be put aside: " +
                         ErrorText(GetLastError()));
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, settings + " belongs to " + ownerName +
                     ", not to Administrators or SYSTEM, so its commands could have been "
                     "planted: moved aside to " +
                     aside + "; the blank settings take its place");
    return ERROR_SUCCESS;
}
