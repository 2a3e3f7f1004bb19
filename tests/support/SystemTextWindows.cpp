/*
 * Compares a text with the message FormatMessageA writes for an error code, requiring a nonempty
 * prefix whose remainder holds nothing but full stops, blanks, carriage returns and line feeds.
 */
#include "SystemText.h"

#include <windows.h>

namespace vesperkeep::test {

::testing::AssertionResult IsSystemTextWithoutItsEnd(const std::string& text, unsigned long error) {
    // Zeroed, so a failed FormatMessageA leaves an empty string rather than stray bytes.
    char buffer[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   buffer, sizeof buffer, nullptr);
    const std::string system = buffer; // such as "Access is denied.\r\n"
    if (text.empty())
        return ::testing::AssertionFailure() << "no text for error " << error;
    if (system.rfind(text, 0) != 0)
        return ::testing::AssertionFailure() << text << " is not the start of " << system;
    // For "Access is denied.\r\n", the text "Access is denied" passes because only ".\r\n"
    // remains, while "Access is" fails on the "d" of "denied".
    if (system.find_first_not_of(". \r\n", text.size()) != std::string::npos)
        return ::testing::AssertionFailure()
               << text << " leaves more than the end of " << system << " off";
    return ::testing::AssertionSuccess();
}

} // namespace vesperkeep::test
