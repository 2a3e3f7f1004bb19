#include "window/KeptFieldText.h"

#include <gtest/gtest.h>

#include <string>

namespace vesperkeep::test {
namespace {

using namespace std::string_literals;

// A control that shows a NUL as nothing more: its text ends there.
std::string Shown(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\0'));
}
std::string Encode(const std::string& held) {
    return "encoded " + held;
}

TEST(KeptFieldText, GivesTheFileBytesWhileTheControlShowsWhatItWasGiven) {
    TKeptFieldText<std::string> field;
    const std::string bytes = "7z.exe a\0-p"s;
    field.Keep(bytes, Shown(bytes));
    EXPECT_EQ(field.Read("7z.exe a", Encode), bytes);
}

TEST(KeptFieldText, GivesWhatTheControlHoldsOnceTheOperatorHasChangedIt) {
    TKeptFieldText<std::string> field;
    const std::string bytes = "7z.exe a\0-p"s;
    field.Keep(bytes, Shown(bytes));
    EXPECT_EQ(field.Read("7z.exe x", Encode), "encoded 7z.exe x");
    // Changed back to what it showed, it is the file's field again.
    EXPECT_EQ(field.Read("7z.exe a", Encode), bytes);
}

} // namespace
} // namespace vesperkeep::test
