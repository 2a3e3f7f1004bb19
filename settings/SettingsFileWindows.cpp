#include "SettingsFile.h"

#include "OwnedHandleWindows.h"
#include "TrustedFileWindows.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace vesperkeep {

namespace {

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

TSettingsFile::TSettingsFile(const std::string& fileName) {
    // Others may go on reading and writing the file meanwhile: an editor may hold it open.
    TOwnedHandle file(CreateFileA(fileName.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        ThrowFileError(GetLastError());
    // The descriptor of what was opened, so nothing can be swapped in between check and read.
    CheckSettingsFileTrusted(file.Get(), fileName);
    Handle = reinterpret_cast<std::intptr_t>(file.Release());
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
