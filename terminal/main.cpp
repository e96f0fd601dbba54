// SPDX-License-Identifier: MIT
#include "terminal/main.h"

#include "logview/logfont.h"
#include "logview/logreview.h"
#include "logview/logview.h"
#include "platform/accessiblefactory.h"
#include "platform/notice.h"
#include "platform/statusbar.h"
#include "platform/toolbar.h"
#include "terminal/usbthread.h"
#include "usb/libusb.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <utility>

TForm1 *Form1 = nullptr;
TUSBThread *USBThread = nullptr;

namespace {

QWidget *makeSeparator(QWidget *parent, int left, int width)
{
    auto *separator = new QWidget(parent);
    separator->setGeometry(left, 0, width, ToolBar::BarHeight);
    return separator;
}

// The desktop's face at the log's size, for the bars' texts.
QFont windowFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(LogFontPixelSize);
    return font;
}

// The package's icon from the desktop's icon theme; where the theme lacks it (a build that
// is not installed), the copy built into the program.
QIcon packageIcon()
{
    QIcon builtIn;
    QDirIterator sizes(QStringLiteral(":/icons"), QDir::Dirs);
    while (sizes.hasNext())
        builtIn.addFile(sizes.next() + QStringLiteral("/perlatix-terminal.png"));
    return QIcon::fromTheme(QStringLiteral("perlatix-terminal"), builtIn);
}

// The review of the log, a window beside this one: the one already open, raised, or a new one.
void openReview(TForm1 &form, bool find)
{
    LogReview *review = form.findChild<LogReview *>(QString(), Qt::FindDirectChildrenOnly);
    if (!review) {
        review = new LogReview(*form.Memo1, &form);
        LogView &view = review->view();
        QObject::connect(&view, &LogView::announced, review,
                         [&view](const QString &text) { Notice::tell(view, text); });
    }
    review->show();
    review->raise();
    review->activateWindow();
    if (find)
        review->showFind();
}

} // namespace

TForm1::TForm1()
    : ToolBar1(new ToolBar(this)), Memo1(new LogView(this)), StatusBar1(new StatusBar(this)),
      ToolButton1(new QToolButton(ToolBar1)),
      CheckBox1(new QCheckBox(QStringLiteral("hex/text"), ToolBar1)),
      ToolButton2(makeSeparator(ToolBar1, 39, 18)), ToolButton3(makeSeparator(ToolBar1, 0, 16)),
      renderer(*Memo1, [this] { return CheckBox1->isChecked(); })
{
    Form1 = this;
    // Screen readers take the window for what it is, a window, not a pane inside another.
    installAccessibleFactory<TForm1, QAccessibleWidget, QAccessible::Window>();
    setWindowTitle(QStringLiteral("Perlatix Debug Terminal"));
    setWindowIcon(packageIcon());
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The tool bar shows no captions and has no pictures, so the clear button is blank
    // and only its tooltip names it.
    ToolButton1->setAccessibleName(QStringLiteral("Clear List"));
    ToolButton1->setToolTip(QStringLiteral("Очистить лог"));
    ToolButton1->setAutoRaise(false);
    ToolButton1->setFocusPolicy(Qt::NoFocus);
    ToolButton1->setGeometry(16, 2, 23, 22);
    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(ToolButton1); });

    CheckBox1->setGeometry(57, 2, 97, 22);
    CheckBox1->setFocusPolicy(Qt::StrongFocus);
    ToolBar1->setAccessibleName(QStringLiteral("Панель инструментов"));

    Memo1->setFont(logFont());
    Memo1->setWordWrap(true);
    connect(Memo1, &LogView::keyTyped, this, [this](char key) { Memo1KeyPress(Memo1, key); });
    Memo1->setAccessibleName(QStringLiteral("Лог устройства"));
    connect(Memo1, &LogView::announced, this,
            [this](const QString &text) { Notice::tell(*Memo1, text); });
    connect(Memo1, &LogView::reviewRequested, this, [this](bool find) { openReview(*this, find); });

    StatusBar1->setPanelText(TUSBThread::notConnectedText());

    setTabOrder(CheckBox1, Memo1);
    CheckBox1->setFocus();
    CheckBox1->installEventFilter(this);

    resize(ClientWidth, ClientHeight);
    // The log view takes its place for the first size before the window is shown.
    placeControls();
}

void TForm1::resizeEvent(QResizeEvent *)
{
    placeControls();
}

void TForm1::placeControls()
{
    // The docked bars first, as the log view's place depends on them.
    ToolBar1->setGeometry(0, 0, width(), ToolBar::BarHeight);
    StatusBar1->setGeometry(0, height() - StatusBar::BarHeight, width(), StatusBar::BarHeight);
    FormResize(this);
}

void TForm1::FormResize(QObject *)
{
    QRect bounds = rect();
    bounds.setTop(ToolBar1->geometry().bottom() + 1);
    // Below both bars' height the view has none, never a negative one.
    bounds.setHeight(std::max(0, StatusBar1->y() - bounds.top()));
    Memo1->setGeometry(bounds);
}

void TForm1::AfterConstruction()
{
    USBInit(USBDevice);
    USBDevice.Connected = 0;
    USBThread = new TUSBThread(
        USBDevice,
        [this](const QString &text, const QString &board) {
            StatusBar1->setPanelText(text);
            // Which board the log now comes from: a replug, or a move to a second board of
            // the same kind, shows here and nowhere in the log.
            StatusBar1->setPanelDetail(board);
        },
        [this](const unsigned char *data, int32_t count) { renderer.showBlock(data, count); });
    USBThread->setIdlePriority();
}

void TForm1::BeforeDestruction()
{
    if (USBThread) {
        USBThread->Terminate();
        USBThread->WaitFor();
    }
    // Closed before the poller goes, and also when it never started.
    USBCloseDevice(USBDevice);
    delete std::exchange(USBThread, nullptr);
}

void TForm1::ToolButton1Click(QObject *)
{
    Memo1->Clear();
}

void TForm1::Memo1KeyPress(QObject *, char &key)
{
    USBDevice.OutBuffer[0] = static_cast<unsigned char>(key);
    constexpr USBSetup request = USBKeyRequest;
    // A typed key that fails is neither reported nor repeated. A paste ends there: the device
    // is not answering, or gone, and the rest would wait for it key by key.
    if (!USBControlOut(USBDevice, request.request, request.value, request.index, request.length))
        Memo1->stopPaste();
}

void TForm1::showCentred()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize frame = frameGeometry().size();
    move(screen.left() + std::max(0, (screen.width() - frame.width()) / 2),
         screen.top() + std::max(0, (screen.height() - frame.height()) / 2));
    show();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // When the window becomes active the switch shows its focus frame, not only once Tab was
    // pressed: keys typed then go to the switch, and the user must see that. Qt shows focus
    // frames after keyboard navigation alone.
    if (watched == CheckBox1 && event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason)
        setAttribute(Qt::WA_KeyboardFocusChange);
    return TForm::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        renderer.rebuildTimeFormat();
    TForm::changeEvent(event);
}
