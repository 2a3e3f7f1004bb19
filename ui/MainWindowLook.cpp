/*
 * Applies MainWindowDesign to a Qt main window: the caption, the title bar buttons, the background
 * colours of the window and of the credit label, the font, the position and the size.
 */
#include "MainWindowLook.h"

#include "window/MainWindowDesign.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace vesperkeep {

namespace {

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void SetBackground(QWidget& widget, TRgb colour) {
    QPalette palette;
    // A new palette sets only the Window role, and its other roles keep the application's
    // defaults.
    palette.setColor(QPalette::Window, QColor(colour.Red, colour.Green, colour.Blue));
    widget.setPalette(palette);
}

} // namespace

void ApplyMainWindowLook(QWidget& window, QLabel& credit) {
    const TMainWindowDesign& design = MainWindowDesign;
    window.setWindowTitle(Latin1(design.Caption));
    // CustomizeWindowHint limits the title bar to the hints listed here, which leaves out a
    // maximize button.
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    SetBackground(window, design.Background);
    SetBackground(credit, design.CreditBackground);

    // Where the design font is missing, one of nearly the same widths stands in.
    const QString face = Latin1(design.FontName);
    // Qt tries these faces in this order whenever the design's face is not installed.
    QFont::insertSubstitutions(face, {QStringLiteral("Microsoft Sans Serif"),
                                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                      QStringLiteral("Arial")});
    QFont font(face);
    // The design height is taken as pixels rather than points, so the text keeps the same height
    // whatever the screen's dots per inch.
    font.setPixelSize(design.FontHeight); // the .ui format holds point sizes only
    window.setFont(font);

    window.move(design.Left, design.Top);
    window.resize(design.Width, design.Height);
}

} // namespace vesperkeep
