#pragma once

#include <string>
#include <utility>

namespace vesperkeep {

// A field's text as the settings file gave it. A control cannot always show every byte (an edit
// control ends at a NUL, a display encoding may lack a character), so while the control still
// shows what it was given, the schedule reads the file's own bytes; once the operator has
// changed the field, it reads what the control holds.
template <class TShown> class TKeptFieldText {
public:
    void Keep(std::string bytes, TShown shown) {
        Bytes = std::move(bytes);
        Shown = std::move(shown);
    }

    // `encode` turns what the control holds now into bytes.
    template <class TEncode> std::string Read(const TShown& now, TEncode&& encode) const {
        return now == Shown ? Bytes : encode(now);
    }

private:
    std::string Bytes;
    TShown Shown{};
};

} // namespace vesperkeep
