/*
 * Returns the text unchanged, never nothing, since POSIX strings here are already UTF-8.
 */
#include "AnsiText.h"

namespace vesperkeep {

std::optional<std::string> AnsiFromUtf8(std::string_view text) {
    return std::string(text);
}

} // namespace vesperkeep
