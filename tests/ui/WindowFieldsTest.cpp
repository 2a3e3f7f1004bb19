#include "WindowFixture.h"

#include <QSystemTrayIcon>
#include <QTest>

namespace vesperkeep::test {
namespace {

using WindowFields = WindowTest;

// Types the text into the field as the keyboard would, any characters.
void Type(QLineEdit& edit, const QString& text) {
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
}

const char* const EditNames[] = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6"};

TEST_F(WindowFields, TheSettingsFileFillsTheFields) {
    Open(SettingsFile("stop-db --now", "/srv/backup/", "/var/lib/db", "01:30:00", "02:00:00",
                      "03:00:00"));
    RunPostedEvents();
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Edit("Edit6").text(), QStringLiteral("stop-db --now"));
    EXPECT_EQ(Edit("Edit1").text(), QStringLiteral("01:30:00"));
    EXPECT_EQ(Edit("Edit3").text(), QStringLiteral("/var/lib/db"));
    EXPECT_EQ(Edit("Edit4").text(), QStringLiteral("/srv/backup/MySQL20240305"));
    EXPECT_EQ(Edit("Edit2").text(), QStringLiteral("02:00:00"));
    EXPECT_EQ(Edit("Edit5").text(), QStringLiteral("03:00:00"));
}

TEST_F(WindowFields, AMissingFileIsShownAndLeavesEveryFieldEmpty) {
    Open(std::nullopt);
    RunPostedEvents();
    EXPECT_TRUE(Boxes.Shown.empty()) << "kept for the start, before the window";
    for (const char* name : EditNames)
        EXPECT_TRUE(Edit(name).text().isEmpty()) << name;
    // Creation went on: the timers that start on run.
    EXPECT_TRUE(Timer("Timer3").isActive());

    Window->Open();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_TRUE(Boxes.Shown[0].Waited);
    EXPECT_EQ(Boxes.Shown[0].Kind, TMessageKind::Error);
    EXPECT_EQ(Boxes.Shown[0].Caption, QStringLiteral("Vesperkeep"));
    EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("File not found."));
    EXPECT_TRUE(Window->isVisible());
}

// The start-up error box holds the window back until it is closed. Timer1 may fire under it:
// the hide has then happened, and the window that opens after the box stays until "Hide".
struct TStartUpCase {
    const char* Name;
    bool Tray;
    bool Timer1FiresUnderTheBox;
};

void PrintTo(const TStartUpCase& row, std::ostream* out) {
    *out << row.Name;
}

class StartUpError : public WindowTest, public ::testing::WithParamInterface<TStartUpCase> {};

TEST_P(StartUpError, ComesBeforeTheWindowWhichThenStays) {
    Open(std::nullopt);
    const bool tray = GetParam().Tray;
    Window->NotifyIcon().Probe = {[] { return false; },
                                  [tray] {
                                      return tray;
                                  }};
    bool shownUnderTheBox = true;
    Boxes.WhileWaiting = [&] {
        if (GetParam().Timer1FiresUnderTheBox)
            Fire("Timer1");
        RunPostedEvents();
        shownUnderTheBox = Window->isVisible();
    };
    Window->Open();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_FALSE(shownUnderTheBox) << "the window came with the box";
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(Window->isMinimized());
    EXPECT_EQ(Timer("Timer1").isActive(), !GetParam().Timer1FiresUnderTheBox);
    // The icon is built by the hide that finds a notification area, and only then.
    const QList<QSystemTrayIcon*> icons = Window->findChildren<QSystemTrayIcon*>();
    const bool hiddenIntoTheTray = tray && GetParam().Timer1FiresUnderTheBox;
    ASSERT_EQ(icons.size(), hiddenIntoTheTray ? 1 : 0);
    if (hiddenIntoTheTray) {
        EXPECT_TRUE(icons[0]->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpError,
                         ::testing::Values(TStartUpCase{"BoxClosedBeforeTimer1", true, false},
                                           TStartUpCase{"Timer1UnderTheBox", true, true},
                                           TStartUpCase{"Timer1UnderTheBoxWithoutTray", false,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WindowFields, WithoutAnErrorTheWindowOpensAtOnce) {
    Open(SettingsFile("stop", "/backup/", "/data", "01:30", "02:00", "03:00"));
    Window->Open();
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_TRUE(Window->isVisible());
}

TEST_F(WindowFields, HoldLinesOfAnyLength) {
    // Many sources, the last name well past the 32,767 characters of a plain QLineEdit.
    std::string source;
    for (int i = 0; source.size() < 42'000; ++i)
        source += "/srv/data/source-" + std::to_string(i) + " ";
    source += "/srv/data/last";
    Open(SettingsFile("stop", "/backup/", source, "01:30", "02:00", "03:00"));
    EXPECT_EQ(Edit("Edit3").text().size(), static_cast<qsizetype>(source.size()));
    EXPECT_EQ(Window->FieldText(TField::Edit3), source);

    QTest::mouseDClick(&Edit("Edit6"), Qt::LeftButton);
    Launcher.EndCommandLine(0, 0);
    Fire("Timer4");
    ASSERT_EQ(Launcher.Programs.size(), 1u);
    EXPECT_EQ(Launcher.Programs[0].MoreCommandLine, source);

    // The operator may lengthen it further.
    Edit("Edit3").end(false);
    Type(Edit("Edit3"), QStringLiteral(" /srv/more"));
    EXPECT_EQ(Window->FieldText(TField::Edit3), source + " /srv/more");
}

TEST_F(WindowFields, FilledFieldsShowTheStartOfTheirText) {
    const std::string longText(300, 'x');
    Open(SettingsFile(longText, "/srv/" + longText + "/", longText, "01:30", "02:00", "03:00"));
    Window->Open();
    for (const char* name : EditNames)
        EXPECT_EQ(Edit(name).cursorPosition(), 0) << name;
    // Drawn from its first character: the cursor stands at the field's left edge.
    EXPECT_LT(Edit("Edit4").inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 10);
}

TEST_F(WindowFields, UneditedFieldsHandBackTheirBytes) {
    const std::string latin1Source = "/data/M\xfcller"; // not UTF-8
    const TLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.Available);
    Open(SettingsFile("stop", "/backup/", latin1Source, "01:30", "02:00", "03:00"));

    EXPECT_EQ(Edit("Edit3").text(), QStringLiteral("/data/M\uFFFDller"));
    EXPECT_EQ(Window->FieldText(TField::Edit3), latin1Source);
    // Through the schedule to the archive command, byte for byte.
    QTest::mouseDClick(&Edit("Edit6"), Qt::LeftButton);
    Launcher.EndCommandLine(0, 0);
    Fire("Timer4");
    EXPECT_EQ(
        Launcher.Programs,
        (std::vector<TProgramRun>{
            {{"7z.exe", "a", "-tzip", "/backup/MySQL20240305.zip.unfinished"}, latin1Source}}));

    // Once the operator edits a field, it holds what the operator typed, in the locale's bytes.
    Edit("Edit3").selectAll();
    Type(Edit("Edit3"), QStringLiteral("/srv/\u00f6l"));
    EXPECT_EQ(Window->FieldText(TField::Edit3), "/srv/\xc3\xb6l");
}

TEST_F(WindowFields, TextsAreDecodedInTheLocalesEncoding) {
    const TLocale latin1("de_DE.ISO-8859-1");
    ASSERT_TRUE(latin1.Available) << "LOCPATH=" << qgetenv("LOCPATH").toStdString();
    Open(SettingsFile("stop", "/backup/", "/data/M\xfcller", "01:30", "02:00", "03:00"));
    EXPECT_EQ(Edit("Edit3").text(), QStringLiteral("/data/M\u00fcller"));
    EXPECT_EQ(Window->FieldText(TField::Edit3), "/data/M\xfcller");

    Edit("Edit3").selectAll();
    Type(Edit("Edit3"), QStringLiteral("/srv/\u00f6l\u20ac"));
    EXPECT_EQ(Window->FieldText(TField::Edit3), "/srv/\xf6l?") << "the euro sign has no byte here";
}

} // namespace
} // namespace vesperkeep::test
