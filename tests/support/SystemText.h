#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vesperkeep::test {

// Windows only. Whether `text` is the system's own text for `error`, as FormatMessageA gives it,
// without its end: the full stop, blanks and line end it closes with are all that is left off.
// Read here apart from the program's own reading, so that a test of what the program tells holds
// it to the system's words.
::testing::AssertionResult IsSystemTextWithoutItsEnd(const std::string& text, unsigned long error);

} // namespace vesperkeep::test
