/*
 * Tests two error helpers shared by the front ends. ErrorText decides whether a full stop is added
 * to a message; RunHandler runs a handler and passes the text of anything thrown out of it to a
 * display callback.
 */
#include "window/HandlerErrors.h"
#include "settings/Errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vesperkeep::test {
namespace {

using namespace std::string_literals;

TEST(ErrorText, AFullStopFollowsWhatSortsAfterIt) {
    struct TCase {
        const char* Message;
        const char* Shown;
    };
    // A full stop follows letters, digits, '/' and bytes above 127, but not '.', '!', ')' or '-';
    // an empty message stays empty.
    for (const TCase& c :
         {TCase{"File not found", "File not found."}, TCase{"9", "9."}, TCase{"path/", "path/."},
          TCase{"Done.", "Done."}, TCase{"Stop!", "Stop!"}, TCase{"(x)", "(x)"}, TCase{"a-", "a-"},
          TCase{"", ""},
          // Bytes above 127 sort after it too, whatever char's sign.
          TCase{"caf\xc3\xa9", "caf\xc3\xa9."}, TCase{"M\xfc", "M\xfc."}})
        EXPECT_EQ(ErrorText(c.Message), c.Shown) << c.Message;
}

TEST(RunHandler, PassesTheWholeMessageOfWhateverLeavesTheHandler) {
    std::vector<std::string> shown;
    const auto show = [&shown](const std::string& message) {
        shown.push_back(message);
    };
    // The s literal keeps the embedded NUL, so the check proves that the whole message is passed
    // on, not only the part before it.
    RunHandler([] { throw EConvertError("'a\0b' is not a valid time"s); }, show);
    RunHandler([] { throw std::runtime_error("cannot start"); }, show);
    // A thrown value that is not an exception shows as "Unknown error"; a handler that returns
    // adds nothing, so four runs give three messages.
    RunHandler([] { throw 42; }, show);
    RunHandler([] {}, show);
    EXPECT_EQ(shown, (std::vector<std::string>{"'a\0b' is not a valid time"s, "cannot start",
                                               "Unknown error"}));
}

} // namespace
} // namespace vesperkeep::test
