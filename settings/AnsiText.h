#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesperkeep {

// Text from a settings file saved as UTF-8, in the 8-bit encoding the program's strings and the
// system's ...A calls use: on Windows the ANSI code page, on POSIX systems UTF-8 itself (the
// locale's, as everywhere else), so there the text stays as it is. Nothing where the text is
// not UTF-8 or holds a character the ANSI code page has no place for, which a best-fit
// stand-in would silently turn into another path or command. Each system has its own file.
std::optional<std::string> AnsiFromUtf8(std::string_view text);

} // namespace vesperkeep
