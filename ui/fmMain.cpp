#include "fmMain.h"

#include "Application.h"
#include "LocalText.h"
#include "MainWindowLook.h"
#include "ui_fmMain.h"
#include "window/MainWindowDesign.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QWindow>

#include <limits>
#include <utility>

namespace vesperkeep {

namespace {

// The outer frame's size; the frame is what the operator sees of the window.
constexpr QSize FrameSize(MainWindowDesign.Width, MainWindowDesign.Height);
// Where a frame leaves less, the client area still holds every control (the rightmost ends at
// x 553, the lowest at y 338) with the 8-pixel margin of the left and top.
constexpr QSize LeastClientSize(561, 346);

} // namespace

template <class THandler> void TMain::Connect(TSwitchTimer& timer, THandler handler) {
    connect(&timer.Qt(), &QTimer::timeout, this,
            [this, handler] { Errors.Run([this, handler] { (this->*handler)(); }); });
}

TMain::TMain(TCoreServices services, TErrorDisplayBoxes& messageBoxes)
    : TMainHandlers(services), Form(std::make_unique<Ui::TMain>()), Errors(messageBoxes),
      Tray(*this), Timer1(*this, "Timer1", TimerPeriod(TTimerId::Timer1)),
      Timer2(*this, "Timer2", TimerPeriod(TTimerId::Timer2)),
      Timer3(*this, "Timer3", TimerPeriod(TTimerId::Timer3)),
      Timer4(*this, "Timer4", TimerPeriod(TTimerId::Timer4)) {
    RegisterResources();
    Form->setupUi(this);
    ApplyMainWindowLook(*this, *Form->Label7);
    FitLabels();

    connect(Form->SpeedButton1, &QToolButton::clicked, this,
            [this] { Errors.Run([this] { SpeedButton1Click(); }); });
    connect(&Tray, &TNotifyIcon::Activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        Errors.Run([this, reason] { WMTrayIcon(reason); });
    });
    for (TField field : {TField::Edit1, TField::Edit2, TField::Edit3, TField::Edit4, TField::Edit5,
                         TField::Edit6}) {
        QLineEdit& edit = Edit(field);
        // A field holds a line of any length, as the settings file does; Qt's default would cut
        // a long source list short in the middle of a name.
        edit.setMaxLength(std::numeric_limits<int>::max());
        edit.installEventFilter(this);
    }
    Connect(Timer1, &TMain::Timer1Timer);
    Connect(Timer2, &TMain::Timer2Timer);
    Connect(Timer3, &TMain::Timer3Timer);
    Connect(Timer4, &TMain::Timer4Timer);

    Timer1.SetEnabled(true);
    Timer2.SetEnabled(true);
    Timer3.SetEnabled(true);
    // Kept for Open, which shows it before the window.
    RunHandler([this] { FormCreate(); },
               [this](const std::string& message) { CreationError = message; });
}

void TMain::Open() {
    if (CreationError) {
        const std::string message = *std::exchange(CreationError, std::nullopt);
        Errors.ShowErrorAndWait(message);
    }
    show();
}

TMain::~TMain() {
    FormDestroy();
}

void TMain::FitLabels() {
    // The font standing in for a missing design font may be wider: the labels then take the
    // width of their text, so none is cut off.
    for (QLabel* label :
         {Form->Label1, Form->Label2, Form->Label3, Form->Label4, Form->Label5, Form->Label6})
        label->adjustSize();
}

void TMain::FitFrame() {
    // The frame's width is known only once the window is on screen, and on X11 only after the
    // window manager has framed it. Fitted once, so the operator's own size stays.
    if (FrameFitted || !isVisible() || !windowHandle())
        return;
    const QMargins margins = windowHandle()->frameMargins();
    if (margins.isNull())
        return; // no frame, or not yet: the client area is the whole outer size
    FrameFitted = true;
    resize(QSize(FrameSize.width() - margins.left() - margins.right(),
                 FrameSize.height() - margins.top() - margins.bottom())
               .expandedTo(LeastClientSize));
}

void TMain::FormDestroy() {
    Tray.Remove();
}

void TMain::HideIntoTray() {
    Tray.HideWindow();
}

void TMain::ShowFromTray() {
    Tray.ShowWindow();
}

void TMain::WMTrayIcon(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return TrayIconPressed(TTrayPress::Left);
    case QSystemTrayIcon::Context:
        return TrayIconPressed(TTrayPress::Right);
    default:
        return TrayIconPressed(TTrayPress::Other);
    }
}

std::string TMain::FieldText(TField field) const {
    return Fields[Index(field)].Read(Edit(field).text(), EncodeLocalText);
}

void TMain::SetFieldText(TField field, const std::string& text) {
    const QString shown = DecodeLocalText(text);
    Fields[Index(field)].Keep(text, shown);
    QLineEdit& edit = Edit(field);
    edit.setText(shown);
    // setText leaves the cursor at the end; a filled field shows its first characters instead.
    edit.setCursorPosition(0);
}

void TMain::SetTimerEnabled(TTimerId timer, bool enabled) {
    Timer(timer).SetEnabled(enabled);
}

bool TMain::TimerEnabled(TTimerId timer) const {
    return Timer(timer).Enabled();
}

void TMain::ShowPlainMessage(const std::string& text) {
    Errors.ShowPlainMessage(text);
}

void TMain::RunEventHandler(const std::function<void()>& handler) {
    Errors.Run(handler);
}

bool TMain::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        FitFrame();
        break;
    default:
        break;
    }
    return handled;
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        // The middle button would paste the X selection into the field on its release, behind
        // the operator's back: a stray click would change the command or the times the next
        // run uses. The fields take it no more than a Windows edit control does.
        if (button == Qt::MiddleButton)
            return true;
        // Only the left button's double-click is a shortcut.
        if (event->type() != QEvent::MouseButtonDblClick || button != Qt::LeftButton)
            break;
        if (watched == Form->Edit1)
            Errors.Run([this] { Edit1DblClick(); });
        else if (watched == Form->Edit6)
            Errors.Run([this] { Edit6DblClick(); });
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TMain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange)
        RegionalSettingsChanged();
    QWidget::changeEvent(event);
}

void TMain::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Errors.Run([this] { ProgramEnds({TEndingCause::WindowClosed, 0}); });
    emit Closed();
}

QLineEdit& TMain::Edit(TField field) const {
    switch (field) {
    case TField::Edit1:
        return *Form->Edit1;
    case TField::Edit2:
        return *Form->Edit2;
    case TField::Edit3:
        return *Form->Edit3;
    case TField::Edit4:
        return *Form->Edit4;
    case TField::Edit5:
        return *Form->Edit5;
    case TField::Edit6:
        break;
    }
    return *Form->Edit6;
}

TSwitchTimer& TMain::Timer(TTimerId timer) {
    return const_cast<TSwitchTimer&>(static_cast<const TMain&>(*this).Timer(timer));
}

const TSwitchTimer& TMain::Timer(TTimerId timer) const {
    switch (timer) {
    case TTimerId::Timer1:
        return Timer1;
    case TTimerId::Timer2:
        return Timer2;
    case TTimerId::Timer3:
        return Timer3;
    case TTimerId::Timer4:
        break;
    }
    return Timer4;
}

} // namespace vesperkeep
