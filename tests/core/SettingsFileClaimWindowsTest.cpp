#include "TempDir.h"
#include "settings/SettingsFileClaim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace vesperkeep::test {
namespace {

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

TEST(SettingsFileClaimWindows, OneClaimPerFileWhateverThePathsSpellingAndAgainOnceReleased) {
    TTempDir folder;
    TWorkingDirectory cwd(folder.Path());
    folder.Write("dbbkcfg.txt", "stop\n");
    const std::string full = (folder.Path() / "dbbkcfg.txt").string();

    auto first = std::make_unique<TSettingsFileClaim>("dbbkcfg.txt");
    EXPECT_FALSE(first->HeldElsewhere());
    EXPECT_EQ(first->Path(), full);
    for (const std::string& name : {full, UpperCase(full), std::string(".\\dbbkcfg.txt")}) {
        const TSettingsFileClaim again(name);
        EXPECT_TRUE(again.HeldElsewhere()) << name;
        EXPECT_EQ(UpperCase(again.Path()), UpperCase(full)) << name;
    }
    // Another file, another database: side by side.
    const TSettingsFileClaim other((folder.Path() / "other" / "dbbkcfg.txt").string());
    EXPECT_FALSE(other.HeldElsewhere());

    first.reset();
    const TSettingsFileClaim after("dbbkcfg.txt");
    EXPECT_FALSE(after.HeldElsewhere()) << "the claim goes with the program that held it";
}

} // namespace
} // namespace vesperkeep::test
