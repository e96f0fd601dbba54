// SPDX-License-Identifier: MIT
// The window on Qt's offscreen platform, with the libusb test double behind the device link.
#include "logview/logview.h"
#include "platform/statusbar.h"
#include "platform/toolbar.h"
#include "terminal/main.h"
#include "terminal/usbthread.h"
#include "tests/fakeusb/fakeusb.h"
#include "tests/support/logforms.h"
#include "tests/terminal/windowfixture.h"
#include "usb/libusb.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace {

TEST_F(WindowTest, FirstAppearance)
{
    create();
    EXPECT_EQ(Form1, form.get());
    EXPECT_NE(USBThread, nullptr);
    EXPECT_EQ(form->windowTitle(), "Perlatix Debug Terminal");
    EXPECT_EQ(form->size(), QSize(433, 370));
    EXPECT_EQ(form->Memo1->geometry(), QRect(0, 29, 433, 322)) << "placed before it is shown";
    EXPECT_EQ(form->ToolBar1->geometry(), QRect(0, 0, 433, 29));
    EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 351, 433, 19));
    EXPECT_EQ(form->ToolButton1->geometry(), QRect(16, 2, 23, 22));
    EXPECT_EQ(form->CheckBox1->geometry(), QRect(57, 2, 97, 22));
    EXPECT_EQ(form->CheckBox1->text(), "hex/text");
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->ToolButton1->text().isEmpty()) << "the clear button's face is blank";
    EXPECT_EQ(form->ToolButton1->toolTip(), QStringLiteral("Очистить лог"));
    EXPECT_TRUE(form->CheckBox1->toolTip().isEmpty());
    EXPECT_TRUE(form->Memo1->toolTip().isEmpty());
    EXPECT_EQ(form->StatusBar1->panelText(), NotConnected);
    EXPECT_TRUE(form->Memo1->text().isEmpty());
    EXPECT_TRUE(form->Memo1->font().bold());
    EXPECT_EQ(form->Memo1->font().pixelSize(), 11);
    EXPECT_EQ(form->font().pixelSize(), 11);
}

TEST_F(WindowTest, LogViewFillsTheSpaceBetweenTheBarsAtAnySize)
{
    create();
    showAndActivate();
    struct Case
    {
        QSize size;
        QRect memo;
    };
    for (const Case &c : {Case{{800, 600}, {0, 29, 800, 552}}, Case{{200, 49}, {0, 29, 200, 1}},
                          Case{{200, 48}, {0, 29, 200, 0}}, Case{{200, 30}, {0, 29, 200, 0}},
                          Case{{433, 370}, {0, 29, 433, 322}}}) {
        form->resize(c.size);
        QApplication::processEvents();
        ASSERT_EQ(form->size(), c.size) << "the platform refused the size";
        EXPECT_EQ(form->Memo1->geometry(), c.memo) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(form->StatusBar1->y() + form->StatusBar1->height(), c.size.height());
    }
}

TEST_F(WindowTest, FocusStartsOnTheSwitchAndTabReachesTheLogView)
{
    create();
    showAndActivate();
    EXPECT_EQ(QApplication::focusWidget(), form->CheckBox1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Memo1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->CheckBox1) << "neither bar takes the focus";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->Memo1);
}

TEST_F(WindowTest, TheSwitchShowsItsFocusFrameFromTheStart)
{
    create();
    showAndActivate();
    ASSERT_EQ(QApplication::focusWidget(), form->CheckBox1);
    const QImage focused = form->CheckBox1->grab().toImage();
    form->Memo1->setFocus();
    const QImage unfocused = form->CheckBox1->grab().toImage();
    EXPECT_NE(focused, unfocused) << "no focus frame before the first Tab";
}

TEST_F(WindowTest, SpaceBeforeTheLogViewHasTheFocusTogglesTheSwitchAndSendsNothing)
{
    connect();
    showAndActivate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_TRUE(keyRequests().empty());
}

struct KeyCase
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::optional<unsigned char> byte; // nothing: no key request
};

TEST_F(WindowTest, EachCharacterKeySendsOneKeyRequestWithItsByte)
{
    const KeyCase cases[] = {
        {"letter", Qt::Key_A, Qt::NoModifier, "a", 'a'},
        {"capital", Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
        {"digit", Qt::Key_7, Qt::NoModifier, "7", '7'},
        {"punctuation", Qt::Key_Period, Qt::NoModifier, ".", '.'},
        {"space", Qt::Key_Space, Qt::NoModifier, " ", ' '},
        {"cyrillic", Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Я"), 0xDF},
        {"cyrillic small", Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ё"), 0xB8},
        {"enter", Qt::Key_Return, Qt::NoModifier, "\r", 13},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", 8},
        {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", 27},
        {"ctrl+a with text", Qt::Key_A, Qt::ControlModifier, "\x01", 1},
        {"ctrl+a without text", Qt::Key_A, Qt::ControlModifier, "", 1},
        {"ctrl+shift+z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "", 26},
        {"ctrl+c", Qt::Key_C, Qt::ControlModifier, "\x03", 3},
        {"tab", Qt::Key_Tab, Qt::NoModifier, "\t", std::nullopt},
        {"arrow", Qt::Key_Left, Qt::NoModifier, "", std::nullopt},
        {"function key", Qt::Key_F1, Qt::NoModifier, "", std::nullopt},
        {"shift alone", Qt::Key_Shift, Qt::ShiftModifier, "", std::nullopt},
        {"alt+a", Qt::Key_A, Qt::AltModifier, "a", std::nullopt},
        {"delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", std::nullopt},
        {"euro sign", Qt::Key_unknown, Qt::NoModifier, QStringLiteral("€"), 0x88},
        {"character outside the code page", Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ä"),
         std::nullopt},
        // Opens the review with its find bar instead.
        {"ctrl+shift+f", Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, "", std::nullopt},
    };
    connect();
    showAndActivate();
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        form->Memo1->setFocus();
        const size_t before = keyRequests().size();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(form->Memo1, &press);
        const std::vector<FakeUsb::ControlCall> requests = keyRequests();
        if (!c.byte) {
            EXPECT_EQ(requests.size(), before);
            continue;
        }
        ASSERT_EQ(requests.size(), before + 1);
        const FakeUsb::ControlCall &request = requests.back();
        EXPECT_EQ(request.setup(), USBKeyRequest);
        EXPECT_EQ(request.timeout, USBTimeout.count());
        ASSERT_EQ(request.dataOut.size(), 1u);
        EXPECT_EQ(request.dataOut[0], *c.byte);
    }
    EXPECT_TRUE(form->Memo1->text().isEmpty()) << "typing does not change the log";
}

TEST_F(WindowTest, ComposedAndInputMethodCharactersSendTheirBytes)
{
    struct Case
    {
        const char *name;
        QString preedit;
        QString commit;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        // Compose < <, Compose - - -, Compose N o: the pre-edit shows the sequence so far.
        {"compose, pending", QStringLiteral("<"), {}, {}},
        {"compose < <", {}, QStringLiteral("«"), {0xAB}},
        {"compose - - -", {}, QStringLiteral("—"), {0x97}},
        {"compose N o", {}, QStringLiteral("№"), {0xB9}},
        // ibus: Ctrl+Shift+U 44f Space.
        {"unicode input, pending", QStringLiteral("u44f"), {}, {}},
        {"unicode input", {}, QStringLiteral("я"), {0xFF}},
        {"a commit of several", {}, QStringLiteral("Ёж€"), {0xA8, 0xE6, 0x88}},
        {"outside the code page", {}, QStringLiteral("aäb"), {'a', 'b'}},
    };
    connect();
    showAndActivate();
    form->Memo1->setFocus();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = keyRequests().size();
        QInputMethodEvent event(c.preedit, {});
        event.setCommitString(c.commit);
        QApplication::sendEvent(form->Memo1, &event);
        std::vector<unsigned char> sent;
        const std::vector<FakeUsb::ControlCall> requests = keyRequests();
        for (size_t i = before; i < requests.size(); ++i) {
            ASSERT_EQ(requests[i].dataOut.size(), 1u);
            sent.push_back(requests[i].dataOut[0]);
        }
        EXPECT_EQ(sent, c.bytes);
    }
    EXPECT_TRUE(form->Memo1->text().isEmpty());
}

TEST_F(WindowTest, KeyWithoutDeviceMakesNoTransferButLeavesTheByte)
{
    create();
    showAndActivate();
    form->Memo1->setFocus();
    USBDevice.OutBuffer[1] = 0x55;
    QTest::keyClick(form->Memo1, Qt::Key_Q);
    EXPECT_EQ(FakeUsb::calls().controlMsg, 0);
    EXPECT_EQ(USBDevice.OutBuffer[0], 'q');
    EXPECT_EQ(USBDevice.OutBuffer[1], 0x55) << "only the first byte is written";
}

TEST_F(WindowTest, ClearButtonEmptiesTheLogAndNothingElse)
{
    connect();
    showAndActivate();
    form->Memo1->AppendText("some output\r\n");
    form->CheckBox1->setChecked(true);
    form->renderer.LastDataTime = 1234.5;
    const FakeUsb::Counters before = FakeUsb::calls();
    QTest::mouseClick(form->ToolButton1, Qt::LeftButton);
    EXPECT_TRUE(form->Memo1->text().isEmpty());
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->renderer.LastDataTime, 1234.5);
    EXPECT_EQ(form->StatusBar1->panelText(), Connected);
    EXPECT_EQ(FakeUsb::calls().close, before.close);
    EXPECT_NE(USBDevice.Handle, nullptr);
}

TEST_F(WindowTest, ClosingStopsThePollerThenClosesTheDeviceOnce)
{
    connect();
    showAndActivate();
    bool pollerEndedAtClose = false;
    bool pollerStillThereAtClose = false;
    FakeUsb::setCloseHook([&] {
        pollerStillThereAtClose = USBThread != nullptr;
        pollerEndedAtClose = USBThread && USBThread->isFinished() && USBThread->terminated();
    });
    form->close();
    form.reset();
    EXPECT_TRUE(pollerEndedAtClose) << "stop and wait come before the close";
    EXPECT_TRUE(pollerStillThereAtClose) << "the release comes after the close";
    EXPECT_EQ(USBThread, nullptr);
    EXPECT_EQ(FakeUsb::calls().close, 1);
    EXPECT_EQ(USBDevice.Handle, nullptr);
}

TEST_F(WindowTest, ClosingAfterTheDeviceWasLostDoesNotCloseItAgain)
{
    connect();
    // Unplugged: the poll fails and the device is gone from the next rescan.
    FakeUsb::setControlHandler([](const FakeUsb::ControlCall &call, char *) {
        FakeUsb::removeDevice(call.device);
        return -ENODEV;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusBar1->panelText() == NotConnected; }));
    EXPECT_EQ(FakeUsb::calls().close, 1);
    form.reset();
    EXPECT_EQ(FakeUsb::calls().close, 1);
    EXPECT_EQ(FakeUsb::calls().open, 1);
}

TEST_F(WindowTest, ALocaleChangeRebuildsTheSeparatorsTimeFormat)
{
    create();
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("fi_FI"))); // "9.05.07": '.' separates
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(qApp, &change);
    const unsigned char block[] = {'x'};
    form->renderer.showBlock(block, 1);
    QLocale::setDefault(before);
    const QByteArray text = form->Memo1->text();
    const QByteArray filler = QByteArray::fromStdString(LogForms::fillerRun(false));
    ASSERT_TRUE(text.startsWith(filler)) << text.constData();
    const QByteArray time =
        text.mid(filler.size(), text.indexOf(filler, filler.size()) - filler.size());
    EXPECT_TRUE(time.contains('.')) << time.constData();
    EXPECT_FALSE(time.contains(':')) << time.constData();
}

} // namespace
