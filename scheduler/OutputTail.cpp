#include "CommandLine.h"

namespace vesperkeep {

void TOutputTail::Add(const char* data, std::size_t size) {
    // Only the end can be kept anyway, so a large piece is cut before it is copied.
    if (size > KeptOutputBytes) {
        data += size - KeptOutputBytes;
        size = KeptOutputBytes;
    }
    Kept.append(data, size);
    if (Kept.size() > KeptOutputBytes)
        Kept.erase(0, Kept.size() - KeptOutputBytes);
    // The last line break ends the last whole line; one before it, the line before; and so on.
    std::size_t cut = Kept.size();
    if (cut > 0 && Kept.back() == '\n')
        --cut;
    for (std::size_t lines = 0; lines < KeptOutputLines; ++lines) {
        if (cut == 0)
            return;
        cut = Kept.rfind('\n', cut - 1);
        if (cut == std::string::npos)
            return;
    }
    Kept.erase(0, cut + 1);
}

std::string TOutputTail::Text() const {
    std::string text = Kept;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace vesperkeep
