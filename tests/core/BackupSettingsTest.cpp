/*
 * Tests the loader of the six-line backup settings file: how its bytes become the six values,
 * which encodings are refused, the archive stamp, and how LoadSettingFields fills the window's
 * fields. Each line case goes through two routes, LoadBytes and ReadBackupSettings over
 * TOneByteAtATime, and both must give the same values. LoadBytes writes the bytes to a temporary
 * dbbkcfg.txt and loads that path. Every load passes the same fixed date, so the stamp is
 * MySQL20240305 throughout.
 */
#include "settings/BackupSettings.h"
#include "Fakes.h"
#include "TempDir.h"
#include "scheduler/SettingFields.h"
#include "settings/Errors.h"

#include <gtest/gtest.h>

#include <array>

namespace vesperkeep::test {
namespace {

using TSixValues = std::array<std::string, 6>;

// Lists the values in the file's line order, as FullSix against the Lf case shows: the shutdown
// command first, then the folder, the source, the backup time, the shutdown time and the
// not-shutdown-after time.
TSixValues ValuesOf(const TBackupSettings& s) {
    return {s.ShutdownDatabaseCommand, s.BackupFolder, s.BackupSource, s.BackupTime, s.ShutdownTime,
            s.NotShutdownAfterTime};
}

// Writes the bytes unchanged to dbbkcfg.txt in a fresh temporary folder and loads it with a fixed
// date, so every call gets the archive stamp MySQL20240305.
TBackupSettings LoadBytes(const std::string& bytes) {
    TTempDir dir;
    const auto path = dir.Write("dbbkcfg.txt", bytes);
    return LoadBackupSettings(path.string(), TLocalDate{2024, 3, 5});
}

struct TFileCase {
    const char* Name;
    std::string Bytes;
    TSixValues Expected;
};

class SettingsFileLines : public ::testing::TestWithParam<TFileCase> {};

// Hands the bytes over one at a time, so every line end and CR LF falls across two reads.
class TOneByteAtATime final : public TByteSource {
public:
    explicit TOneByteAtATime(std::string bytes) : Bytes(std::move(bytes)) {}
    // Copies at most one byte however large size is, and returns 0 both at the end of the bytes
    // and when asked for zero bytes.
    std::size_t Read(char* buffer, std::size_t size) override {
        if (Pos == Bytes.size() || size == 0)
            return 0;
        buffer[0] = Bytes[Pos++];
        return 1;
    }

private:
    std::string Bytes;
    std::size_t Pos = 0;
};

// The same bytes go through the file and through the byte source. A reader that joined CR LF pairs
// or found line ends only within one read would pass the first check and fail the second.
TEST_P(SettingsFileLines, LoadUnderTheLineRules) {
    EXPECT_EQ(ValuesOf(LoadBytes(GetParam().Bytes)), GetParam().Expected);
    TOneByteAtATime source(GetParam().Bytes);
    EXPECT_EQ(ValuesOf(ReadBackupSettings(source, TLocalDate{2024, 3, 5})), GetParam().Expected);
}

const TSixValues FullSix{"stop db", "D:\\backup\\", "C:\\data", "02:00:00", "03:00:00", "04:00:00"};

// Missing lines read as empty and lines after the sixth are dropped. A CR not followed by LF is
// removed, so "a\rb" gives "ab". Ctrl-Z ends the file even in mid-line. Blanks, case, NUL and high
// bytes are all kept as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileLines,
    ::testing::Values(
        TFileCase{"Lf", "stop db\nD:\\backup\\\nC:\\data\n02:00:00\n03:00:00\n04:00:00\n", FullSix},
        TFileCase{"CrLf",
                  "stop db\r\nD:\\backup\\\r\nC:\\data\r\n02:00:00\r\n03:00:00\r\n04:00:00\r\n",
                  FullSix},
        TFileCase{"NoFinalLineEnd", "stop db\nD:\\backup\\\nC:\\data\n02:00:00\n03:00:00\n04:00:00",
                  FullSix},
        TFileCase{"EightLines",
                  "stop db\nD:\\backup\\\nC:\\data\n02:00:00\n03:00:00\n04:00:00\nseven\neight\n",
                  FullSix},
        TFileCase{"OneLine", "stop db\n", {"stop db", "", "", "", "", ""}},
        TFileCase{"Empty", "", {"", "", "", "", "", ""}},
        TFileCase{"EmptyLinesInBetween", "a\n\nc\n\n\nf\n", {"a", "", "c", "", "", "f"}},
        TFileCase{"LoneCrIsDropped", "a\rb\nc\r\r\nd", {"ab", "c", "d", "", "", ""}},
        TFileCase{
            "BlanksAndCaseKept", "  Stop DB  \n\tx\t\n", {"  Stop DB  ", "\tx\t", "", "", "", ""}},
        TFileCase{"CtrlZEndsTheFile",
                  "a\nb\x1a"
                  "c\nd\n",
                  {"a", "b", "", "", "", ""}},
        TFileCase{"CtrlZAtLineStart",
                  "a\n\x1a"
                  "b\nc\n",
                  {"a", "", "", "", "", ""}},
        TFileCase{"CtrlZFirst",
                  "\x1a"
                  "a\nb\n",
                  {"", "", "", "", "", ""}},
        // Set-Content -Encoding UTF8 of PowerShell 5.1 writes the mark; so may a Linux editor.
        TFileCase{"Utf8MarkSkipped",
                  "\xEF\xBB\xBFstop db\r\nD:\\backup\\\r\n",
                  {"stop db", "D:\\backup\\", "", "", "", ""}},
        TFileCase{"Utf8MarkAlone", "\xEF\xBB\xBF", {"", "", "", "", "", ""}},
        // Without a mark at the start the bytes are taken as they are, a mark further on too.
        TFileCase{"Utf8MarkFurtherOnKept",
                  "a\n\xEF\xBB\xBF"
                  "b\n",
                  {"a",
                   "\xEF\xBB\xBF"
                   "b",
                   "", "", "", ""}},
        TFileCase{"HalfAMarkKept", "\xEF\xBB\n\xFF", {"\xEF\xBB", "\xFF", "", "", "", ""}},
        TFileCase{"NulAndHighBytesKept",
                  std::string("a\0b\n\xe9t\xe9\xff\n", 9),
                  {std::string("a\0b", 3), "\xe9t\xe9\xff", "", "", "", ""}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Out-File and > of PowerShell 5.1 write UTF-16 LE with its mark; either byte order is refused
// before any value is taken, whether the mark comes in one read or byte by byte.
TEST(SettingsFile, RefusesUtf16NamingItsByteOrder) {
    // The cases are each byte order plus a file holding nothing but the two-byte mark, which must
    // still be refused rather than read as an empty file.
    for (const auto& [bytes, encoding] :
         {std::pair<std::string, std::string>{std::string("\xFF\xFEs\0t\0\r\0\n\0", 10),
                                              "UTF-16 LE"},
          {std::string("\xFE\xFF\0s\0t\0\r\0\n", 10), "UTF-16 BE"},
          {"\xFF\xFE", "UTF-16 LE"}}) {
        // The message names the file and the byte order that was found, and says how to save the
        // file in a form that can be read.
        const std::string expected =
            "dbbkcfg.txt is saved in " + encoding +
            ", which Vesperkeep cannot read: save it as ANSI or UTF-8, for example with "
            "Notepad's Save As or PowerShell's Set-Content -Encoding UTF8";
        try {
            LoadBytes(bytes);
            ADD_FAILURE() << encoding << " loaded";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Message(), expected);
        }
        // The byte-by-byte route must still see the mark when its two bytes arrive in separate
        // reads.
        TOneByteAtATime source(bytes);
        try {
            ReadBackupSettings(source, TLocalDate{2024, 3, 5});
            ADD_FAILURE() << encoding << " read byte by byte";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Message(), expected);
        }
    }
}

// The first line is 100 MiB, with a NUL at position 12345 and a 'y' as its last byte. The size
// check catches a cut at the NUL or at any read-buffer limit, and the last byte catches a lost
// tail. The second line must still follow.
TEST(SettingsFile, LoadsAHundredMegabyteLineWhole) {
    std::string line(100 * 1024 * 1024, 'x');
    line[12345] = '\0';
    line.back() = 'y';
    const TBackupSettings settings = LoadBytes(line + "\nsecond");
    EXPECT_EQ(settings.ShutdownDatabaseCommand.size(), line.size());
    // Using EXPECT_TRUE over == keeps gtest from printing both 100 MiB strings when they differ.
    EXPECT_TRUE(settings.ShutdownDatabaseCommand == line);
    EXPECT_EQ(settings.BackupFolder, "second");
}

// A missing file throws EInOutError, and its what() is exactly "File not found".
TEST(SettingsFile, ReportsAMissingFileAsFileNotFound) {
    TTempDir dir;
    try {
        LoadBackupSettings((dir.Path() / "dbbkcfg.txt").string(), TLocalDate{2024, 3, 5});
        FAIL();
    } catch (const EInOutError& error) {
        EXPECT_STREQ(error.what(), "File not found");
    }
}

// The stamp is MySQL followed by the date as a four-digit year and a two-digit month and day, all
// zero-padded, so the year 999 gives 0999.
TEST(ArchiveStamp, IsTheDateAsYearMonthDay) {
    EXPECT_EQ(ArchiveStampFor({2024, 3, 5}), "MySQL20240305");
    EXPECT_EQ(ArchiveStampFor({2024, 12, 31}), "MySQL20241231");
    EXPECT_EQ(ArchiveStampFor({999, 1, 1}), "MySQL09990101");
    // The stamp comes from the date passed to the load, not from anything in the file.
    EXPECT_EQ(LoadBytes("a\nD:\\backup\n").ArchiveStamp, "MySQL20240305");
}

TEST(SettingFields, AreFilledFromTheWorkingDirectoryOnlyAfterEveryRead) {
    TTempDir dir;
    dir.Write("dbbkcfg.txt", "stop db\nD:\\backup\\\nC:\\data\n02:00:00\n03:00:00\n04:00:00\n");
    TWorkingDirectory cwd(dir.Path());
    TFakeWindow window;
    TFakeClock clock;
    clock.Date = {2024, 3, 5};
    LoadSettingFields(window, clock);
    // All six writes come after the file has been read, in Edit1 to Edit6 order. The fields do not
    // follow the file's line order: Edit1 gets line four and Edit6 gets line one.
    EXPECT_EQ(window.FieldWrites,
              (std::vector<TField>{TField::Edit1, TField::Edit2, TField::Edit3, TField::Edit4,
                                   TField::Edit5, TField::Edit6}));
    EXPECT_EQ(window.FieldText(TField::Edit1), "02:00:00");
    EXPECT_EQ(window.FieldText(TField::Edit2), "03:00:00");
    EXPECT_EQ(window.FieldText(TField::Edit3), "C:\\data");
    // Edit4 joins the folder line and the stamp with nothing between them, so the folder's own
    // trailing backslash supplies the separator.
    EXPECT_EQ(window.FieldText(TField::Edit4), "D:\\backup\\MySQL20240305");
    EXPECT_EQ(window.FieldText(TField::Edit5), "04:00:00");
    EXPECT_EQ(window.FieldText(TField::Edit6), "stop db");
}

// The clock's date is not set here, so the expected stamp rests on the fake clock's default date.
TEST(SettingFields, ShowTheStampAloneForAOneLineFile) {
    TTempDir dir;
    dir.Write("dbbkcfg.txt", "stop db");
    TWorkingDirectory cwd(dir.Path());
    TFakeWindow window;
    TFakeClock clock;
    LoadSettingFields(window, clock);
    // With the folder line missing, Edit4 holds the stamp alone.
    EXPECT_EQ(window.FieldText(TField::Edit4), "MySQL20240305");
    EXPECT_EQ(window.FieldText(TField::Edit6), "stop db");
}

TEST(SettingFields, StayUntouchedWhenTheFileIsMissing) {
    TTempDir dir;
    TWorkingDirectory cwd(dir.Path());
    TFakeWindow window;
    TFakeClock clock;
    // The missing file throws before any field is written, so the window keeps what it already
    // showed.
    EXPECT_THROW(LoadSettingFields(window, clock), EInOutError);
    EXPECT_TRUE(window.FieldWrites.empty());
}

} // namespace
} // namespace vesperkeep::test
