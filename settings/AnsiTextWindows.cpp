/*
 * Converts UTF-8 text to the ANSI code page through UTF-16, refusing invalid input and any
 * character that has no exact place in the code page.
 */
#include "AnsiText.h"

#include <windows.h>

#include <climits>

namespace vesperkeep {

std::optional<std::string> AnsiFromUtf8(std::string_view text) {
    if (text.empty())
        return std::string();
    // A larger text could not be counted in the int that the conversion calls take.
    if (text.size() > INT_MAX / 2)
        return std::nullopt;
    const int size = static_cast<int>(text.size());
    // The first call only measures; with MB_ERR_INVALID_CHARS, invalid UTF-8 gives zero, so
    // nothing is returned.
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wideLength <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wideLength);
    // Where the ANSI code page is UTF-8 itself, the system takes no default character.
    const bool utf8CodePage = GetACP() == CP_UTF8;
    BOOL usedDefault = FALSE;
    const DWORD flags = utf8CodePage ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* const defaultUsed = utf8CodePage ? nullptr : &usedDefault;
    const int length = WideCharToMultiByte(CP_ACP, flags, wide.data(), wideLength, nullptr, 0,
                                           nullptr, defaultUsed);
    if (length <= 0 || usedDefault)
        return std::nullopt;
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), wideLength, ansi.data(), length, nullptr,
                        nullptr);
    return ansi;
}

} // namespace vesperkeep
