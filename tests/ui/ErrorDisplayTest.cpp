/*
 * Tests how the program turns local bytes into text and back, and how the Qt message boxes behave.
 * The local-text test sets a UTF-8 locale for its run; the box tests find the shown boxes among
 * the application's visible top-level widgets and close them by clicking OK, one of them from a
 * timer that fires inside the event loop of a waited box.
 */
#include "ui/ErrorDisplay.h"
#include "WindowFixture.h"
#include "ui/LocalText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace vesperkeep::test {
namespace {

TEST(LocalText, Utf8RoundTripsAndInvalidBytesShowAsReplacements) {
    const TLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.Available);
    EXPECT_EQ(DecodeLocalText("M\xc3\xbcller \xe2\x82\xac"), QStringLiteral("M\u00fcller \u20ac"));
    EXPECT_EQ(EncodeLocalText(QStringLiteral("M\u00fcller \u20ac")), "M\xc3\xbcller \xe2\x82\xac");
    // The literal is split so that the hex escape \xfc does not swallow the b after it; the stray
    // byte and the cut-off sequence at the end each come back as one U+FFFD.
    EXPECT_EQ(DecodeLocalText("a\xfc"
                              "b\xc3"),
              QStringLiteral("a\uFFFDb\uFFFD"));
    // Built with an explicit length so that the NUL in the middle is kept; it decodes to a NUL
    // character, not an end of text.
    EXPECT_EQ(DecodeLocalText(std::string("a\0b", 3)), QString::fromUtf16(u"a\u0000b", 3));
}

QList<QMessageBox*> OpenBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

TEST(QtMessageBoxes, ErrorAndPlainBoxesStandOnTheirOwn) {
    QPointer<QMessageBox> error;
    QPointer<QMessageBox> plain;
    {
        TQtMessageBoxes shown;
        shown.Show(TMessageKind::Error, QStringLiteral("Vesperkeep"), QStringLiteral("Bad."));
        shown.Show(TMessageKind::Plain, QStringLiteral("Vesperkeep"),
                   QStringLiteral("Command error"));
        const QList<QMessageBox*> boxes = OpenBoxes();
        ASSERT_EQ(boxes.size(), 2);
        for (QMessageBox* box : boxes)
            (box->text() == QStringLiteral("Bad.") ? error : plain) = box;
        ASSERT_TRUE(error && plain);
        EXPECT_EQ(error->icon(), QMessageBox::Critical);
        EXPECT_EQ(plain->icon(), QMessageBox::NoIcon);
        for (const QMessageBox* box : boxes) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Vesperkeep"));
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            EXPECT_FALSE(box->isModal()) << "the program goes on behind a box";
        }

        // OK closes a box and frees it.
        error->button(QMessageBox::Ok)->click();
        // Flushes deferred deletions, so a box that frees itself with deleteLater is gone before
        // the QPointer is checked, without running an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(error.isNull());
        EXPECT_FALSE(plain.isNull());
    }
    EXPECT_TRUE(plain.isNull()) << "boxes still open go with the program";
}

TEST(QtMessageBoxes, AWaitedBoxRunsTheEventLoopUntilItIsClosed) {
    TQtMessageBoxes shown;
    QTimer ticking;
    int ticks = 0;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(10);
    bool modal = false;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Fires after 300 ms from within the event loop ShowAndWait runs, inspects the modal box and
    // clicks OK, which lets ShowAndWait return; the 10 ms timer should meanwhile tick at least 10
    // times.
    QTimer::singleShot(300, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no modal box";
            box = OpenBoxes().value(0); // closed all the same, so the test ends
        }
        modal = box->isModal();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    shown.ShowAndWait(TMessageKind::Error, QStringLiteral("Vesperkeep"),
                      QStringLiteral("File not found."));
    EXPECT_TRUE(modal);
    EXPECT_EQ(text, QStringLiteral("File not found."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_GE(ticks, 10) << "timers ran while the box was open";
    EXPECT_TRUE(OpenBoxes().isEmpty());
}

} // namespace
} // namespace vesperkeep::test
