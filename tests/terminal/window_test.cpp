// SPDX-License-Identifier: MIT
// The window on Qt's offscreen platform, with the libusb test double behind the device link.
#include "logview/logpaste.h"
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
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

namespace {

// Checks the window as create() leaves it, never shown, so the sizes and texts here must be in
// place before the first paint. No device is plugged in, hence the NotConnected panel.
TEST_F(WindowTest, FirstAppearance)
{
    create();
    EXPECT_EQ(Form1, form.get());
    EXPECT_NE(USBThread, nullptr);
    EXPECT_EQ(form->windowTitle(), "Perlatix Debug Terminal");
    EXPECT_EQ(form->size(), QSize(433, 370));
    // The three bars stack without a gap: 29 for the tool bar, 322 for the log and 19 for the
    // status bar make up the window's 370.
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
    // The log gets the window's height less 48, the two bars together: 600 gives 552, 49 gives 1
    // and 48 gives 0. At 30 the difference would be negative, and the height has to stop at 0. The
    // last case returns to the starting size to show that nothing was lost on the way.
    for (const Case &c : {Case{{800, 600}, {0, 29, 800, 552}}, Case{{200, 49}, {0, 29, 200, 1}},
                          Case{{200, 48}, {0, 29, 200, 0}}, Case{{200, 30}, {0, 29, 200, 0}},
                          Case{{433, 370}, {0, 29, 433, 322}}}) {
        form->resize(c.size);
        QApplication::processEvents();
        // Fatal, because the expected rectangles mean nothing if the window did not take the size.
        ASSERT_EQ(form->size(), c.size) << "the platform refused the size";
        EXPECT_EQ(form->Memo1->geometry(), c.memo) << c.size.width() << "x" << c.size.height();
        // The status bar keeps to the bottom edge even when the window is too low for both bars.
        EXPECT_EQ(form->StatusBar1->y() + form->StatusBar1->height(), c.size.height());
    }
}

TEST_F(WindowTest, FocusStartsOnTheSwitchAndTabReachesTheLogView)
{
    create();
    showAndActivate();
    EXPECT_EQ(QApplication::focusWidget(), form->CheckBox1);
    // Each key goes to whichever widget has the focus at that moment, so the test follows the real
    // Tab chain, which is just the switch and the log view.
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
    // Compares rendered pixels, the only place where a focus frame shows. No Tab key is pressed
    // before the first picture, since styles may hold the frame back until the keyboard has moved
    // the focus.
    const QImage focused = form->CheckBox1->grab().toImage();
    form->Memo1->setFocus();
    const QImage unfocused = form->CheckBox1->grab().toImage();
    EXPECT_NE(focused, unfocused) << "no focus frame before the first Tab";
}

TEST_F(WindowTest, SpaceBeforeTheLogViewHasTheFocusTogglesTheSwitchAndSendsNothing)
{
    connect();
    showAndActivate();
    // The focus is still on the switch, so Space toggles it. The same key in the log view would go
    // to the device as a byte.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(form->CheckBox1->isChecked());
    // The poller's own transfers are going on by now; keyRequests() leaves them out by their
    // request type.
    EXPECT_TRUE(keyRequests().empty());
}

// Pastes go out a key each turn of the event loop.
class PasteTest : public WindowTest
{
protected:
    // The bytes of the key requests from the index'th on.
    static std::vector<unsigned char> keyBytes(size_t from = 0)
    {
        std::vector<unsigned char> bytes;
        // A copy of the calls so far, so the poller can record more of them while the loop runs.
        const std::vector<FakeUsb::ControlCall> requests = keyRequests();
        for (size_t i = from; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].dataOut.size(), 1u);
            // The expectation above does not stop the test, so an empty request must be kept from
            // being indexed.
            if (!requests[i].dataOut.empty())
                bytes.push_back(requests[i].dataOut[0]);
        }
        return bytes;
    }

    // Lets a paste go out to its end, turning the event loop as the program's does: without
    // the pauses of QTest::qWaitFor, which would take one key per pause.
    bool waitForThePaste()
    {
        // The ten second limit turns a paste that never ends into a failed test instead of a hang.
        // With no paste running this returns true at once, so it can also follow keys that paste
        // nothing.
        QElapsedTimer waited;
        waited.start();
        while (form->Memo1->isPasting() && waited.elapsed() < 10000)
            QApplication::processEvents();
        return !form->Memo1->isPasting();
    }
};

// Key and text are separate because a key event carries both and they need not agree: Ctrl+A may
// arrive with "\x01" or with no text, and both must send 1.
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
    // Characters go out as their Windows-1251 bytes, and one without a place there, such as "ä",
    // sends nothing. Ctrl with a letter sends the letter's position in the alphabet: C is 3, S is
    // 19 (0x13), V is 22 (0x16). Tab and Delete carry text and still send nothing, so text alone
    // does not decide.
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
        {"ctrl+v", Qt::Key_V, Qt::ControlModifier, "\x16", 0x16},
        {"ctrl+s", Qt::Key_S, Qt::ControlModifier, "\x13", 0x13},
        {"ctrl+shift+c", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "", std::nullopt},
        {"ctrl+insert", Qt::Key_Insert, Qt::ControlModifier, "", std::nullopt},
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
    // Nothing to paste, should a key paste.
    QApplication::clipboard()->clear();
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since a key such as Tab can move the focus away.
        form->Memo1->setFocus();
        // Requests pile up over the whole table, so a case is judged by how far it moves this
        // count.
        const size_t before = keyRequests().size();
        // Built by hand so that the table decides the text. sendEvent returns after the handler
        // has run, so the request can be looked for at once.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(form->Memo1, &press);
        const std::vector<FakeUsb::ControlCall> requests = keyRequests();
        if (!c.byte) {
            EXPECT_EQ(requests.size(), before);
            // Nothing was sent, so the last request, if there is one, belongs to an earlier case.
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

// The terminal's shortcuts and the Ctrl+letters beside them: what each sends, and whether it
// copies the selection. The clipboard holds a command to paste.
struct ShortcutCase
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The bytes in the order they go out; empty when the key sends nothing.
    std::vector<unsigned char> sent;
    bool copies;
};

// Joins the table's parameter to PasteTest, whose helpers wait for a paste and collect its bytes.
class Shortcuts : public PasteTest, public testing::WithParamInterface<ShortcutCase>
{
};

TEST_P(Shortcuts, SendWhatTheyShould)
{
    const ShortcutCase &c = GetParam();
    connect();
    showAndActivate();
    form->Memo1->setFocus();
    // The selection and the clipboard hold different texts, so the clipboard afterwards tells
    // whether the key copied: "log" if it did, "ls\n" if not.
    form->Memo1->AppendText("log");
    form->Memo1->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("ls\n"));
    QTest::keyClick(form->Memo1, c.key, c.modifiers);
    ASSERT_TRUE(waitForThePaste());
    EXPECT_EQ(keyBytes(), c.sent);
    EXPECT_EQ(QApplication::clipboard()->text(), c.copies ? "log" : "ls\n");
    EXPECT_EQ(form->Memo1->text(), "log") << "no key changes the log";
}

// Ctrl+C does two things, sending 3 and copying, while Ctrl+Shift+C and Ctrl+Insert only copy.
// Both paste keys turn the clipboard's line feed into 13, the byte of the Enter key, and plain
// Ctrl+V sends 0x16 without pasting. The names become part of the test names, so they are made of
// letters only.
INSTANTIATE_TEST_SUITE_P(
    Keys, Shortcuts,
    testing::Values(
        ShortcutCase{"CtrlShiftC", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, {}, true},
        ShortcutCase{"CtrlC", Qt::Key_C, Qt::ControlModifier, {3}, true},
        ShortcutCase{"CtrlInsert", Qt::Key_Insert, Qt::ControlModifier, {}, true},
        ShortcutCase{"CtrlShiftV",
                     Qt::Key_V,
                     Qt::ControlModifier | Qt::ShiftModifier,
                     {'l', 's', 13},
                     false},
        ShortcutCase{"ShiftInsert", Qt::Key_Insert, Qt::ShiftModifier, {'l', 's', 13}, false},
        ShortcutCase{"CtrlV", Qt::Key_V, Qt::ControlModifier, {0x16}, false},
        ShortcutCase{"CtrlS", Qt::Key_S, Qt::ControlModifier, {0x13}, false},
        ShortcutCase{"CtrlShiftS", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {}, false},
        ShortcutCase{
            "CtrlShiftZ", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, {26}, false}),
    [](const testing::TestParamInfo<ShortcutCase> &info) { return info.param.name; });

TEST_F(WindowTest, CtrlShiftSAsksWhereToSaveTheLog)
{
    connect();
    showAndActivate();
    form->Memo1->setFocus();
    QTest::keyClick(form->Memo1, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // The dialog is already open although the key click has returned, so it does not block the
    // caller. It is found as a descendant of the form.
    auto *dialog = form->findChild<QFileDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Сохранить лог"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("Текст UTF-8 (*.txt)"))
        << "UTF-8 text unless the user chooses the log's own bytes";
    // Dismissed before the last check, so that cancelling is covered too: neither the shortcut nor
    // the dialog sends a key.
    dialog->reject();
    EXPECT_TRUE(keyRequests().empty());
}

TEST_F(PasteTest, APasteEndsAtTheFirstKeyRequestThatFails)
{
    connect();
    showAndActivate();
    form->Memo1->setFocus();
    // The device takes two keys, then stalls every request.
    std::atomic<int> keys = 0;
    FakeUsb::setControlHandler([&](const FakeUsb::ControlCall &call, char *) {
        // The poller calls this handler as well, from its own thread. Its requests get 0 bytes and
        // must not use up the two keys.
        if (call.requestType != USBKeyRequest.requestType)
            return 0;
        // A positive result is the number of bytes moved, a negative one an errno value. The first
        // and second key return 1, the third -EPIPE.
        return ++keys <= 2 ? 1 : -EPIPE;
    });
    QApplication::clipboard()->setText(QStringLiteral("abcdef"));
    QTest::keyClick(form->Memo1, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitForThePaste());
    // The 'c' is listed because the fake records a request even when it fails; 'd' to 'f' were
    // never tried.
    EXPECT_EQ(keyBytes(), (std::vector<unsigned char>{'a', 'b', 'c'}));
    // The next typed key still goes out: a failed key is not held against it.
    QTest::keyClick(form->Memo1, Qt::Key_X);
    // Index 3 skips 'a', 'b' and 'c'. The handler refuses this key too, as its count is now 4, but
    // the attempt is what matters.
    EXPECT_EQ(keyBytes(3), std::vector<unsigned char>{'x'});
}

TEST_F(PasteTest, APasteWithoutADeviceSendsNothing)
{
    create();
    showAndActivate();
    form->Memo1->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    form->Memo1->paste();
    ASSERT_TRUE(waitForThePaste());
    EXPECT_EQ(FakeUsb::calls().controlMsg, 0);
    // The byte is stored before the missing device is noticed. Had the paste gone on, 'b' or 'c'
    // would stand here.
    EXPECT_EQ(USBDevice.OutBuffer[0], 'a') << "it ended at the first key";
}

TEST_F(PasteTest, ALongPasteGoesOutWhileTheWindowRunsAndEscapeEndsIt)
{
    connect();
    showAndActivate();
    form->Memo1->setFocus();
    // Exactly at the limit, the longest paste that goes out without a question. One character more
    // would open the message box and hold up paste().
    const QString text(int(LogPaste::AskAbove), QLatin1Char('z'));
    QApplication::clipboard()->setText(text);
    form->Memo1->paste();
    ASSERT_TRUE(form->Memo1->isPasting());
    EXPECT_TRUE(keyRequests().empty()) << "the first key waits for the event loop";
    // The window goes on: blocks are shown while the paste goes out.
    const unsigned char block[] = {'o', 'k'};
    // Runs from the event loop once the test starts waiting, so the block can appear only if the
    // paste lets other events through.
    QTimer::singleShot(0, form.get(), [&] { form->renderer.showBlock(block, 2); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Memo1->text().endsWith("ok"); }));
    // Ten keys show that the paste is well under way before it is interrupted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyRequests().size() >= 10; }));
    QTest::keyClick(form->Memo1, Qt::Key_Escape);
    EXPECT_FALSE(form->Memo1->isPasting());
    const size_t sent = keyRequests().size();
    // Fewer keys than characters, or the paste would have ended by itself and Escape would have
    // proved nothing.
    EXPECT_LT(sent, size_t(text.size()));
    // Turns the event loop for a while, so that a key still queued would have the chance to go
    // out.
    QTest::qWait(50);
    EXPECT_EQ(keyRequests().size(), sent) << "nothing goes out after Escape";
    const std::vector<unsigned char> bytes = keyBytes();
    // Each byte must be a 'z'; an Escape sent as 27 would make the count fall short of the size.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'z'), qsizetype(bytes.size()))
        << "Escape ends the paste and is not sent itself";
}

// The user's answer to the question before a large paste.
class LargePaste : public PasteTest, public testing::WithParamInterface<QMessageBox::StandardButton>
{
};

TEST_P(LargePaste, GoesOutOnlyOnceTheUserAgreed)
{
    connect();
    showAndActivate();
    form->Memo1->setFocus();
    // One above the limit, the shortest text that brings up the question.
    const QString text(int(LogPaste::AskAbove + 1), QLatin1Char('q'));
    QApplication::clipboard()->setText(text);
    // Stays empty if no question appears, which makes the check of its text fail.
    QString asked;
    // The question runs its own loop: answer it from inside.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = box->text();
        // The click ends the question's loop, and only then does paste() return below.
        box->button(GetParam())->click();
    });
    form->Memo1->paste();
    // The number is formatted by the default locale, group separators included, as the question
    // has to show it.
    EXPECT_TRUE(asked.contains(QLocale().toString(text.size()))) << asked.toStdString();
    ASSERT_TRUE(waitForThePaste());
    // Yes sends one request per character. After No there is no paste to wait for and no request.
    EXPECT_EQ(keyRequests().size(), GetParam() == QMessageBox::Yes ? size_t(text.size()) : 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, LargePaste, testing::Values(QMessageBox::Yes, QMessageBox::No),
                         [](const testing::TestParamInfo<QMessageBox::StandardButton> &info) {
                             return info.param == QMessageBox::Yes ? "Yes" : "No";
                         });

TEST_F(WindowTest, ComposedAndInputMethodCharactersSendTheirBytes)
{
    struct Case
    {
        const char *name;
        QString preedit;
        QString commit;
        std::vector<unsigned char> bytes;
    };
    // Only committed text may reach the device, so a case with nothing but pre-edit expects no
    // bytes. A commit of several characters sends one request for each, in order. One outside the
    // code page is left out without stopping the rest: "aäb" gives 'a' and 'b'.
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
        // The pre-edit and the commit string are separate parts of one event; the empty list means
        // no formatting attributes.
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
    // A marker in the second byte, which would be overwritten if a key stored more than one.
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
    // The switch and the time get values other than their defaults, so a clear that reset them as
    // well would show.
    form->CheckBox1->setChecked(true);
    form->renderer.LastDataTime = 1234.5;
    // Counted beforehand, so that only a close caused by the click makes a difference.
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
    // Runs inside the fake's close call, the one moment at which the order of shutdown can be
    // seen. The results are kept in locals and checked afterwards.
    FakeUsb::setCloseHook([&] {
        pollerStillThereAtClose = USBThread != nullptr;
        // The null check comes first, since a poller released too early would leave nothing to
        // ask.
        pollerEndedAtClose = USBThread && USBThread->isFinished() && USBThread->terminated();
    });
    form->close();
    // The window is destroyed here and not left to TearDown, because the hook writes to this
    // test's locals.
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
    // Waiting turns the event loop, which the window needs to show the loss.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusBar1->panelText() == NotConnected; }));
    EXPECT_EQ(FakeUsb::calls().close, 1);
    // Destroyed within the test so that the counts can be compared after the shutdown: the handle
    // was closed when the device was lost, and no second close may follow.
    form.reset();
    EXPECT_EQ(FakeUsb::calls().close, 1);
    EXPECT_EQ(FakeUsb::calls().open, 1);
}

TEST_F(WindowTest, ALocaleChangeRebuildsTheSeparatorsTimeFormat)
{
    create();
    // A default-constructed QLocale is the current default, kept here to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("fi_FI"))); // "9.05.07": '.' separates
    QEvent change(QEvent::LocaleChange);
    // QLocale::setDefault sends no event itself, so the test delivers the change the way the
    // system would.
    QApplication::sendEvent(qApp, &change);
    const unsigned char block[] = {'x'};
    form->renderer.showBlock(block, 1);
    // Put back before the first assertion, so a failure cannot leave later tests with the Finnish
    // locale.
    QLocale::setDefault(before);
    const QByteArray text = form->Memo1->text();
    const QByteArray filler = QByteArray::fromStdString(LogForms::fillerRun(false));
    ASSERT_TRUE(text.startsWith(filler)) << text.constData();
    // Cuts out what stands between two filler runs. With a filler of 10 bytes and the second run
    // found at 17, it takes 7 bytes from position 10.
    const QByteArray time =
        text.mid(filler.size(), text.indexOf(filler, filler.size()) - filler.size());
    EXPECT_TRUE(time.contains('.')) << time.constData();
    EXPECT_FALSE(time.contains(':')) << time.constData();
}

} // namespace
