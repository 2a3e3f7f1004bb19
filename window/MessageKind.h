#pragma once

namespace vesperkeep {

// The two kinds of message box: the default error display's and the plain one of "Command error".
enum class TMessageKind {
    Error, // error icon, OK
    Plain  // no icon, OK
};

} // namespace vesperkeep
