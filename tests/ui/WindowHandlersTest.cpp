/*
 * Checks that the real main window's timers, double clicks, mouse buttons, locale changes and tray
 * icon reach the schedule and the recorded boxes. Each test opens the window on a written settings
 * file, acts by firing timers by name, clicking fields or ending the fake launcher's runs, and
 * reads back the launcher's command lines and programs, the power-off requests and the boxes.
 * NotifyIconTest swaps in a tray probe whose two answers, a D-Bus status notifier host and an
 * XEmbed tray, are fields the test flips between steps.
 */
#include "WindowFixture.h"

#include <QProperty>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include <vector>

namespace vesperkeep::test {
namespace {

class WindowHandlers : public WindowTest {
protected:
    // Only the backup time varies: the stop command is "stop-db", the backup folder "/backup/",
    // the source "/data", and the other times 22:00:00 and 23:00:00; posted events run and no box
    // may follow, so each test starts from settings read without error.
    void OpenWith(const std::string& backupTime) {
        Open(SettingsFile("stop-db", "/backup/", "/data", backupTime, "22:00:00", "23:00:00"));
        RunPostedEvents();
        ASSERT_TRUE(Boxes.Shown.empty());
    }
};

TEST_F(WindowHandlers, TimersStartAsDesigned) {
    OpenWith("01:30:00");
    struct TCase {
        const char* Name;
        int Period;
        bool On;
    };
    // Periods in milliseconds: 2 s, 5 min, 1 min and 5 s, all repeating; Timer4 alone starts off,
    // to be armed by the schedule.
    for (const TCase& c : {TCase{"Timer1", 2'000, true}, TCase{"Timer2", 300'000, true},
                           TCase{"Timer3", 60'000, true}, TCase{"Timer4", 5'000, false}}) {
        EXPECT_EQ(Timer(c.Name).interval(), c.Period) << c.Name;
        EXPECT_EQ(Timer(c.Name).isActive(), c.On) << c.Name;
        EXPECT_FALSE(Timer(c.Name).isSingleShot()) << c.Name;
    }
}

TEST_F(WindowHandlers, SwitchingATimerToItsStateChangesNothing) {
    OpenWith("01:30:00");
    QTimer& timer3 = Timer("Timer3");
    int restarts = 0;
    // Every start and stop of a QTimer passes through its active property.
    const QPropertyNotifier watch = timer3.bindableActive().addNotifier([&] { ++restarts; });
    Window->SetTimerEnabled(TTimerId::Timer3, true);
    EXPECT_EQ(restarts, 0) << "switching on a running timer began its count again";
    EXPECT_TRUE(Window->TimerEnabled(TTimerId::Timer3));

    // Timer4 starts off, so switching it off changes nothing, and switching it on afterwards
    // starts it.
    Window->SetTimerEnabled(TTimerId::Timer4, false);
    EXPECT_FALSE(Window->TimerEnabled(TTimerId::Timer4));
    Window->SetTimerEnabled(TTimerId::Timer4, true);
    EXPECT_TRUE(Timer("Timer4").isActive());
    Window->SetTimerEnabled(TTimerId::Timer3, false);
    EXPECT_FALSE(timer3.isActive());
}

TEST_F(WindowHandlers, DoubleClicksReachTheSchedule) {
    OpenWith("01:30:00");
    // A left double click on the stop command's field runs the stop command line at once.
    QTest::mouseDClick(&Edit("Edit6"), Qt::LeftButton);
    EXPECT_EQ(Launcher.CommandLines, std::vector<std::string>{"stop-db"});
    EXPECT_TRUE(Timer("Timer4").isActive()) << "the archive step is armed";
    Launcher.EndCommandLine(0, 0);
    Fire("Timer4");
    EXPECT_EQ(Launcher.Programs,
              (std::vector<TProgramRun>{
                  {{"7z.exe", "a", "-tzip", "/backup/MySQL20240305.zip.unfinished"}, "/data"}}));
    // The archive gets a size before its program ends, as a written archive would; the end of
    // program 0 starts program 1, the test of the archive.
    Files.Sizes["/backup/MySQL20240305.zip.unfinished"] = 10;
    Launcher.EndProgram(0, 0);
    Launcher.EndProgram(1, 0); // the archive's test

    // Edit1 runs the backup check at once: at the backup time it stops the database, once the
    // last backup has ended.
    Launcher.CommandLines.clear();
    // Twenty seconds past the 01:30:00 backup time.
    Clock.Now = At(1, 30, 20);
    QTest::mouseDClick(&Edit("Edit1"), Qt::LeftButton);
    EXPECT_EQ(Launcher.CommandLines, std::vector<std::string>{"stop-db"});
    EXPECT_FALSE(Timer("Timer3").isActive()) << "the backup runs once";
}

TEST_F(WindowHandlers, OnlyTheLeftButtonDoubleClicks) {
    OpenWith("01:30:00");
    Clock.Now = At(1, 30, 20); // a backup check now would stop the database
    // Middle and right double clicks on either field start nothing, so no command line is
    // recorded.
    for (const char* field : {"Edit6", "Edit1"})
        for (const Qt::MouseButton button : {Qt::MiddleButton, Qt::RightButton}) {
            QTest::mouseDClick(&Edit(field), button);
            EXPECT_TRUE(Launcher.CommandLines.empty()) << field << " button " << button;
        }
    EXPECT_TRUE(Timer("Timer3").isActive());
    EXPECT_FALSE(Timer("Timer4").isActive());
}

// The middle button would paste the X selection into a field on its release; on a system with
// no selection its press still shows whether the field saw it, for a press moves the cursor.
TEST_F(WindowHandlers, TheFieldsTakeNoMiddleButton) {
    OpenWith("01:30:00");
    // Shown so that the fields are laid out and a click point inside them is real.
    Window->show();
    for (const char* field : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6"}) {
        QLineEdit& edit = Edit(field);
        edit.setCursorPosition(0);
        // A point 4 pixels in from the right edge, halfway down: a left click there moves the
        // cursor off 0, while the middle click before it must leave it at 0.
        const QPoint end(edit.width() - 4, edit.height() / 2);
        QTest::mouseClick(&edit, Qt::MiddleButton, Qt::NoModifier, end);
        EXPECT_EQ(edit.cursorPosition(), 0) << field;
        QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, end);
        EXPECT_GT(edit.cursorPosition(), 0) << field << ": a left click moves the cursor";
    }
}

TEST_F(WindowHandlers, TimersReachTheSchedule) {
    OpenWith("01:30:00");
    // A minute past the backup time, the minute timer starts the stop command.
    Clock.Now = At(1, 31);
    Fire("Timer3");
    EXPECT_EQ(Launcher.CommandLines, std::vector<std::string>{"stop-db"});
    Launcher.EndCommandLine(0, 0);
    Fire("Timer4");
    ASSERT_EQ(Launcher.Programs.size(), 1u);
    Files.Sizes["/backup/MySQL20240305.zip.unfinished"] = 100;
    Launcher.EndProgram(0, 0);
    ASSERT_EQ(Launcher.Programs.size(), 2u) << "the archive's test";
    Launcher.EndProgram(1, 0);
    // Half past ten is after the 22:00:00 shutdown time, so the five-minute timer asks for one
    // power-off.
    Clock.Now = At(22, 30);
    Fire("Timer2");
    EXPECT_EQ(PowerOff.Requests, 1);
}

TEST_F(WindowHandlers, ATimerErrorReachesTheDefaultErrorDisplay) {
    OpenWith("half past one");
    // "half past one" cannot be read as a time, so the check fails and leaves its box for the
    // event loop.
    Fire("Timer3");
    // Not inside the timer's slot, where a box's own loop would hold the timer up.
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_TRUE(Timer("Timer3").isActive());
    RunPostedEvents();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Kind, TMessageKind::Error);
    EXPECT_EQ(Boxes.Shown[0].Caption, QStringLiteral("Vesperkeep"));
    EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("'half past one' is not a valid time."));

    // The next minute brings the next box, whatever became of the first.
    Fire("Timer3");
    RunPostedEvents();
    EXPECT_EQ(Boxes.Shown.size(), 2u);
}

TEST_F(WindowHandlers, AnErrorKeepsTheNulBytesOfItsText) {
    OpenWith("01:30:00");
    // Sets three bytes, 1, NUL and x, straight into the field without the settings file.
    Window->SetFieldText(TField::Edit1, std::string("1\0x", 3));
    Fire("Timer3");
    RunPostedEvents();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    // 26 UTF-16 units: the quote, the three characters, the closing quote and the 21 of " is not a
    // valid time.".
    EXPECT_EQ(Boxes.Shown[0].Text, QString::fromUtf16(u"'1\u0000x' is not a valid time.", 26));
}

TEST_F(WindowHandlers, AStopCommandThatCannotStartShowsThePlainBox) {
    OpenWith("01:30:00");
    // With the fake launcher set to fail, the double click's stop command does not start: a plain
    // box follows and Timer4 is never armed.
    Launcher.Fail = true;
    QTest::mouseDClick(&Edit("Edit6"), Qt::LeftButton);
    RunPostedEvents();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Kind, TMessageKind::Plain);
    EXPECT_EQ(Boxes.Shown[0].Caption, QStringLiteral("Vesperkeep"));
    EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("Command error"));
    EXPECT_FALSE(Timer("Timer4").isActive());
}

TEST_F(WindowHandlers, RegionalSettingsAreReadAgainWhenTheSystemSaysSo) {
    // "01.30" is a valid time only once the time separator is a dot.
    OpenWith("01.30");
    const TLocale finnish("fi_FI.UTF-8");
    ASSERT_TRUE(finnish.Available) << "LOCPATH=" << qgetenv("LOCPATH").toStdString();
    // The locale is switched after the window has read its regional settings; only this
    // LocaleChange event makes it read them again.
    QEvent changed(QEvent::LocaleChange);
    QCoreApplication::sendEvent(Window.get(), &changed);
    EXPECT_EQ(Window->RegionalSettings().TimeSeparator, ".");
    // Five seconds past 01:30, so the minute check now runs the stop command instead of showing an
    // error.
    Clock.Now = At(1, 30, 5);
    Fire("Timer3");
    RunPostedEvents();
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Launcher.CommandLines, std::vector<std::string>{"stop-db"});
}

class NotifyIconTest : public WindowHandlers {
protected:
    // Every test here starts from a shown window with no notification area; the probe's two
    // callables read the fields below at each call.
    void SetUp() override {
        OpenWith("01:30:00");
        // The desktop's notification areas are whatever the test says they are.
        Window->NotifyIcon().Probe = {[this] { return StatusNotifierHost; },
                                      [this] {
                                          return XEmbedTray;
                                      }};
        Window->show();
        RunPostedEvents();
    }
    void Hide() {
        // The window's own hide button, SpeedButton1, clicked as the operator would.
        QTest::mouseClick(Window->findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
    }
    QList<QSystemTrayIcon*> Icons() const { return Window->findChildren<QSystemTrayIcon*>(); }

    bool StatusNotifierHost = false;
    bool XEmbedTray = false;
};

// With no area a hide only minimises; once an XEmbed tray appears, the next hide builds one icon
// and hides the window, and a Trigger activation brings it back.
TEST_F(NotifyIconTest, WithoutATrayHideMinimisesAndATrayLaterIsUsed) {
    Hide();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(Window->isMinimized());
    EXPECT_TRUE(Icons().isEmpty()) << "no icon is built before a notification area exists";

    XEmbedTray = true;
    Hide();
    EXPECT_FALSE(Window->isVisible());
    ASSERT_EQ(Icons().size(), 1);
    EXPECT_TRUE(Icons()[0]->isVisible());
    emit Icons()[0]->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(Window->isMinimized()) << "brought back, not left on the taskbar";
}

TEST_F(NotifyIconTest, TheIconKeepsTheKindItWasBuiltFor) {
    // Qt settles on one kind of icon for the whole run, so a hide is safe only while that kind
    // of notification area is there; otherwise the window is minimised.
    struct TStep {
        bool StatusNotifierHost;
        bool XEmbedTray;
        bool Hides;
    };
    struct TCase {
        const char* Name;
        TTrayKind Kind; // built at the first step
        std::vector<TStep> Steps;
    };
    // Trace of the XEmbed case: XEmbed alone builds an XEmbed icon and hides; D-Bus alone does not
    // match the built kind and minimises; both offered again include XEmbed, so the window hides.
    const std::vector<TCase> cases = {
        {"both offered: the D-Bus tray is taken, once",
         TTrayKind::StatusNotifier,
         {{true, true, true}, {false, true, false}, {true, false, true}}},
        {"D-Bus tray only",
         TTrayKind::StatusNotifier,
         {{true, false, true}, {false, false, false}, {true, false, true}}},
        {"XEmbed tray only",
         TTrayKind::XEmbed,
         {{false, true, true}, {true, false, false}, {true, true, true}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case opens a new window, which needs the probe set again and has no icon until its
        // first step's hide.
        Open(SettingsFile("stop-db", "/backup/", "/data", "01:30:00", "22:00:00", "23:00:00"));
        Window->NotifyIcon().Probe = {[this] { return StatusNotifierHost; },
                                      [this] {
                                          return XEmbedTray;
                                      }};
        Window->show();
        RunPostedEvents();
        for (const TStep& step : c.Steps) {
            StatusNotifierHost = step.StatusNotifierHost;
            XEmbedTray = step.XEmbedTray;
            // The window is brought back before each hide, so every step starts from a shown
            // window.
            Window->NotifyIcon().ShowWindow();
            Hide();
            EXPECT_EQ(Window->NotifyIcon().Kind(), c.Kind);
            // Later steps never build a second icon, whatever areas they offer.
            EXPECT_EQ(Icons().size(), 1);
            EXPECT_EQ(Window->isVisible(), !step.Hides)
                << "D-Bus " << step.StatusNotifierHost << ", XEmbed " << step.XEmbedTray;
            EXPECT_EQ(Window->isMinimized(), !step.Hides);
        }
    }
}

TEST_F(NotifyIconTest, AHiddenWindowIsMinimisedWhenItsTrayStaysAway) {
    struct TCase {
        const char* Name;
        bool ShownMeanwhile;
        bool TrayBack;
        bool Minimised;
    };
    // The cases run one after another on the same window, each starting by bringing it back and
    // hiding it into an XEmbed tray.
    for (const TCase& c : {TCase{"the tray stays away", false, false, true},
                           TCase{"the tray restarts in time", false, true, false},
                           TCase{"the operator brought the window back", true, false, false}}) {
        SCOPED_TRACE(c.Name);
        XEmbedTray = true;
        Window->NotifyIcon().ShowWindow();
        Hide();
        ASSERT_FALSE(Window->isVisible());
        XEmbedTray = false;
        // Losing the tray starts TrayReturnTimer instead of acting at once.
        Window->NotifyIcon().TrayGone();
        QTimer& wait = Window->NotifyIcon().TrayReturnTimer();
        EXPECT_TRUE(wait.isActive());
        EXPECT_FALSE(Window->isVisible()) << "a restarting tray is given time to come back";
        if (c.ShownMeanwhile)
            emit Icons()[0]->activated(QSystemTrayIcon::Trigger);
        XEmbedTray = c.TrayBack;
        // Fired only if still running, since bringing the window back may already have stopped it.
        if (wait.isActive())
            QMetaObject::invokeMethod(&wait, "timeout");
        // Outcomes: a tray that stays away gets the window minimised, leaving it visible; a tray
        // back in time keeps it hidden; a window already brought back stays up and unminimised.
        EXPECT_EQ(Window->isMinimized(), c.Minimised);
        EXPECT_EQ(Window->isVisible(), c.Minimised || c.ShownMeanwhile);
    }
    // While the window is up, a tray that goes away changes nothing until the next "Hide".
    Window->NotifyIcon().TrayGone();
    EXPECT_FALSE(Window->NotifyIcon().TrayReturnTimer().isActive());
}

TEST_F(NotifyIconTest, TheIconHidesAndRestoresTheWindow) {
    XEmbedTray = true;
    // Timer1, the two-second timer, hides the window into the XEmbed tray and then stops.
    Fire("Timer1");
    EXPECT_FALSE(Timer("Timer1").isActive()) << "hides once";
    EXPECT_FALSE(Window->isVisible());
    ASSERT_EQ(Icons().size(), 1);
    QSystemTrayIcon& icon = *Icons()[0];
    EXPECT_TRUE(icon.isVisible());
    EXPECT_EQ(icon.toolTip(), QStringLiteral("Vesperkeep"));
    EXPECT_FALSE(icon.icon().isNull());
    // No context menu: a Context activation shows the window just as a Trigger does.
    EXPECT_EQ(icon.contextMenu(), nullptr);

    struct TCase {
        QSystemTrayIcon::ActivationReason Reason;
        bool Shows;
    };
    for (const TCase& c :
         {TCase{QSystemTrayIcon::Trigger, true}, TCase{QSystemTrayIcon::Context, true},
          TCase{QSystemTrayIcon::DoubleClick, false}, TCase{QSystemTrayIcon::MiddleClick, false},
          TCase{QSystemTrayIcon::Unknown, false}}) {
        // Hidden before each reason, so only Trigger and Context bring the window back.
        Window->hide();
        emit icon.activated(c.Reason);
        EXPECT_EQ(Window->isVisible(), c.Shows) << c.Reason;
    }

    // "Hide" again with the icon present: still the one icon.
    Window->show();
    Hide();
    Hide();
    EXPECT_EQ(Icons().size(), 1);
    EXPECT_TRUE(icon.isVisible());
    EXPECT_FALSE(Window->isVisible());
}

TEST_F(NotifyIconTest, FormDestroyRemovesTheIcon) {
    Window->FormDestroy(); // before any icon exists: nothing to remove, nothing breaks
    XEmbedTray = true;
    Hide();
    // Held in a QPointer taken from the window's children; the second FormDestroy, with the icon
    // built, takes it off the tray.
    QPointer<QSystemTrayIcon> icon = Icons().value(0);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->isVisible());
    Window->FormDestroy();
    EXPECT_FALSE(icon->isVisible());
}

} // namespace
} // namespace vesperkeep::test
