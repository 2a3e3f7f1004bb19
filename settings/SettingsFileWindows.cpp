#include "SettingsFile.h"

#include "Errors.h"
#include "SystemErrorText.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace vesperkeep {

namespace {

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

[[noreturn]] void ThrowFileError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        throw EInOutError("File not found");
    case ERROR_ACCESS_DENIED:
        throw EInOutError("Access denied");
    default:
        throw EInOutError(SystemErrorText(error));
    }
}

} // namespace

TSettingsFile::TSettingsFile(const std::string& fileName) {
    // A plain open for reading: others may go on reading and writing the file meanwhile.
    const HANDLE file =
        CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        ThrowFileError(GetLastError());
    Handle = reinterpret_cast<std::intptr_t>(file);
}

TSettingsFile::~TSettingsFile() {
    CloseHandle(AsHandle(Handle));
}

std::size_t TSettingsFile::Read(char* buffer, std::size_t size) {
    // One ReadFile takes at most a DWORD's worth; the caller asks again for the rest.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD count = 0;
    if (!ReadFile(AsHandle(Handle), buffer, wanted, &count, nullptr))
        ThrowFileError(GetLastError());
    return count;
}

} // namespace vesperkeep
