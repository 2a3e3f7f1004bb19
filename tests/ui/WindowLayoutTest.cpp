/*
 * Checks the Qt main window against its design: caption, frame flags and outer size, each
 * control's place, label texts and buddies, colours, font, picture and icons, the tab order, and
 * that resizing moves no control. Each test runs on a window the fixture opens with no settings
 * file. ControlPlaces takes a snapshot of the direct children by object name, which the frame and
 * resize tests use for bounds and comparisons. Control records a failure whenever a named widget
 * is missing.
 */
#include "WindowFixture.h"
#include "ui/Application.h"
#include "window/MainWindowDesign.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QToolButton>

#include <map>

namespace vesperkeep::test {
namespace {

// Fixture over the opened Qt window. Its helpers find widgets by object name, so the names used in
// the tests must match the ones the window sets.
class WindowLayout : public WindowTest {
protected:
    void SetUp() override { Open(std::nullopt); }

    // Searches all descendants by object name and records a failure that names the widget when
    // none is found.
    QWidget& Control(const char* name) const {
        auto* control = Window->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return *control;
    }

    // Keyed by object name, so two direct children that share a name keep only the last one's
    // geometry. Grandchildren are left out, which limits the map to the controls the design
    // places.
    std::map<QString, QRect> ControlPlaces() const {
        std::map<QString, QRect> places;
        for (const QWidget* child : Window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            places[child->objectName()] = child->geometry();
        return places;
    }
};

TEST_F(WindowLayout, CaptionFrameAndButtons) {
    const std::string_view caption = MainWindowDesign.Caption;
    EXPECT_EQ(Window->windowTitle().toStdString(), caption);
    // A display name would be appended to every caption on some platforms.
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Vesperkeep"));

    const Qt::WindowFlags flags = Window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_NE(Window->minimumSize(), Window->maximumSize()) << "the frame is resizable";

    // The offscreen platform draws a frame of its own, so the client area must shrink to keep
    // the outer size, yet still hold every control.
    Window->show();
    // Lets the layout and move events posted by show run before the frame is read.
    RunPostedEvents();
    // The design's outer size, 568x383, at its screen position. The offscreen frame must not add
    // to it.
    EXPECT_EQ(Window->frameGeometry(), QRect(148, 146, 568, 383));
    for (const auto& [name, place] : ControlPlaces())
        EXPECT_TRUE(Window->rect().contains(place)) << name.toStdString();
}

TEST_F(WindowLayout, ControlsStandWhereTheDesignPutsThem) {
    struct TPlace {
        const char* Name;
        QRect Place;
    };
    // Labels keep their place but take the width of their text, checked below.
    for (const TPlace& c :
         {TPlace{"Bevel1", {8, 8, 361, 305}}, TPlace{"Edit6", {24, 32, 233, 21}},
          TPlace{"Edit1", {24, 80, 121, 21}}, TPlace{"Edit3", {24, 128, 233, 21}},
          TPlace{"Edit4", {24, 176, 233, 21}}, TPlace{"Edit2", {24, 224, 121, 21}},
          TPlace{"Edit5", {24, 272, 121, 21}}, TPlace{"SpeedButton1", {480, 312, 73, 25}},
          TPlace{"Label7", {8, 320, 361, 18}}, TPlace{"Image1", {376, 8, 177, 233}}})
        EXPECT_EQ(Control(c.Name).geometry(), c.Place) << c.Name;

    struct TLabel {
        const char* Name;
        QPoint Place;
        const char* Text;
        const char* Buddy;
    };
    for (const TLabel& c : {TLabel{"Label6", {24, 16}, "Shutdown database command", "Edit6"},
                            TLabel{"Label1", {24, 64}, "Backup Time", "Edit1"},
                            TLabel{"Label3", {24, 112}, "What to backup", "Edit3"},
                            TLabel{"Label4", {24, 160}, "Where to keep backup", "Edit4"},
                            TLabel{"Label2", {24, 208}, "Shutdown Time", "Edit2"},
                            TLabel{"Label5", {24, 256}, "Not Shutdown after Time", "Edit5"}}) {
        auto& label = static_cast<QLabel&>(Control(c.Name));
        EXPECT_EQ(label.pos(), c.Place) << c.Name;
        EXPECT_EQ(label.text(), QString::fromLatin1(c.Text)) << c.Name;
        // The width is measured in the label's own font, so a substitute font that runs wider must
        // still fit.
        EXPECT_GE(label.width(), QFontMetrics(label.font()).horizontalAdvance(label.text()))
            << c.Name << " cuts its caption off";
        EXPECT_GE(label.height(), QFontMetrics(label.font()).height()) << c.Name;
        // The buddy ties each label to its field, so the label's mnemonic moves focus there.
        EXPECT_EQ(label.buddy(), &Control(c.Buddy)) << c.Name;
    }

    const auto& hide = static_cast<QToolButton&>(Control("SpeedButton1"));
    EXPECT_EQ(hide.text(), QStringLiteral("Hide"));
    // NoFocus keeps Hide out of the tab cycle checked in a later test.
    EXPECT_EQ(hide.focusPolicy(), Qt::NoFocus);

    const auto& bevel = static_cast<QFrame&>(Control("Bevel1"));
    EXPECT_EQ(bevel.frameShadow(), QFrame::Sunken);
    EXPECT_NE(bevel.frameShape(), QFrame::NoFrame);
}

TEST_F(WindowLayout, ColoursFontAndPictures) {
    EXPECT_EQ(Window->palette().color(QPalette::Window), QColor(217, 237, 173));
    const auto& credit = static_cast<QLabel&>(Control("Label7"));
    EXPECT_TRUE(credit.autoFillBackground());
    EXPECT_EQ(credit.palette().color(QPalette::Window), QColor(185, 223, 30));
    EXPECT_EQ(credit.alignment(), Qt::AlignCenter);
    EXPECT_FALSE(credit.text().isEmpty());
    EXPECT_GE(credit.width(), QFontMetrics(credit.font()).horizontalAdvance(credit.text()));

    EXPECT_EQ(Window->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(Window->font().pixelSize(), 11);
    // QFontInfo reports the font actually resolved, so this fails if the platform substitutes
    // another pixel size.
    EXPECT_EQ(QFontInfo(Window->font()).pixelSize(), 11);

    // The picture at its natural size from the top-left, clipped by the control.
    const auto& image = static_cast<QLabel&>(Control("Image1"));
    // 186 wide is more than the control's 177, so the right edge is clipped. 228 high leaves the
    // bottom of the 233-high control empty.
    EXPECT_EQ(image.pixmap().size(), QSize(186, 228));
    EXPECT_FALSE(image.hasScaledContents());
    EXPECT_EQ(image.alignment(), Qt::AlignLeft | Qt::AlignTop);

    for (const QIcon& icon : {ApplicationIcon(), Window->windowIcon()}) {
        const QList<QSize> sizes = icon.availableSizes();
        // Each size must be present in both the application's icon and the window's icon.
        for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48)})
            EXPECT_TRUE(sizes.contains(size)) << size.width();
    }
}

TEST_F(WindowLayout, TabGoesThroughTheFieldsInTheirOwnOrder) {
    Window->show();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    EXPECT_EQ(QApplication::focusWidget(), &Edit("Edit6")) << "the first field has the focus";
    // Tab follows the field numbers, not their top-to-bottom order (Edit3 at y 128 sits above
    // Edit2 at y 224). The sixth press wraps back to Edit6.
    for (const char* next : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), &Edit(next)) << next;
    }
}

TEST_F(WindowLayout, ResizingKeepsTheOperatorsSizeAndMovesNothing) {
    Window->show();
    RunPostedEvents();
    const auto before = ControlPlaces();
    // The frame is fitted once, at the first show; a size the operator gives later stays.
    for (const QSize size : {QSize(300, 200), QSize(900, 700), QSize(568, 383)}) {
        Window->resize(size);
        RunPostedEvents();
        const std::string asked =
            std::to_string(size.width()) + "x" + std::to_string(size.height());
        EXPECT_EQ(Window->size(), size) << asked;
        EXPECT_EQ(ControlPlaces(), before) << asked;
    }
}

} // namespace
} // namespace vesperkeep::test
