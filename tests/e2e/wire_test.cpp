// SPDX-License-Identifier: MIT
// The debug channel on the wire, as the emulated device receives it.
#include "logtext.h"
#include "terminalsession.h"

#include "logview/logview.h"
#include "terminal/usbthread.h"
#include "usb/debugchannel.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>

namespace e2e {
namespace {

class Wire : public TerminalTest
{
};

// The calls of a search on umockdev's nodes (on USB/IP the kernel answers them itself).
bool isEnumeration(const Request &r)
{
    return r.call == Call::Read || r.call == Call::ConnectInfo || r.call == Call::HubIoctl;
}

// Where the record sees a transfer's own time-out (the kernel keeps it).
bool timeoutsRecorded()
{
    return machine().capabilities().recordsTimeouts;
}

std::vector<Request> keyRequests(const std::vector<Request> &requests)
{
    std::vector<Request> found;
    std::ranges::copy_if(requests, std::back_inserter(found),
                         [](const Request &r) { return r.is(devsim::KeyRequest); });
    return found;
}

TEST_F(Wire, OnlyPollsTypedKeysAndEnumerationReachTheDevice)
{
    auto device = plug();
    // What the kernel asked while it enumerated the device (USB/IP) came before.
    const auto plugged = Clock::now();
    device->setEcho(true);
    start();
    ASSERT_NO_FATAL_FAILURE(showWithFocusOnTheLog());
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntil([&] { return polls(requests(), device->number()).size() >= 3; }));

    QTest::keyClicks(form->Memo1, "hi");
    QTest::keyClick(form->Memo1, Qt::Key_Return);
    QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Я"));
    QApplication::sendEvent(form->Memo1, &cyrillic);
    const QByteArray typed("hi\r\xDF");
    ASSERT_TRUE(waitUntil([&] { return device->keys().size() >= 4u; }));
    EXPECT_EQ(QByteArray::fromStdString(device->keys()), typed);
    // The device echoes them; Enter comes back as CR LF.
    ASSERT_TRUE(waitUntilDrained(*device));
    EXPECT_EQ(withoutSeparators(form->Memo1->text(), LogRenderer::TextFiller),
              QByteArray("hi\r\n\xDF"));

    const std::vector<Request> all = requests();
    const std::vector<Request> keys = keyRequests(all);
    ASSERT_EQ(keys.size(), 4u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].device, device->number());
        if (timeoutsRecorded()) {
            EXPECT_EQ(keys[i].timeout, USBTimeout.count());
        }
        EXPECT_EQ(keys[i].data, std::vector<std::uint8_t>{static_cast<std::uint8_t>(typed[i])});
        EXPECT_EQ(keys[i].result, 1);
    }
    const std::vector<Request> pollRequests = polls(all, device->number());
    EXPECT_GE(pollRequests.size(), 4u);
    for (const Request &poll : pollRequests) {
        if (timeoutsRecorded()) {
            EXPECT_EQ(poll.timeout, USBTimeout.count());
        }
        EXPECT_LE(poll.data.size(), USBPollRequest.length);
    }
    // No SET_CONFIGURATION, no CLAIMINTERFACE, no other ioctl or control request on any node.
    for (const Request &r : all) {
        if (r.time < plugged)
            continue;
        SCOPED_TRACE(devsim::describe(r));
        const bool channel = r.is(devsim::PollRequest) || r.is(devsim::KeyRequest);
        EXPECT_TRUE(isEnumeration(r) || (channel && r.device == device->number()));
    }
}

TEST_F(Wire, APasteReachesTheDeviceAsTypedKeysInOrderOnce)
{
    auto device = plug();
    start();
    ASSERT_NO_FATAL_FAILURE(showWithFocusOnTheLog());
    ASSERT_TRUE(waitForStatus(Connected));
    // Two commands of a shell, one with Cyrillic, and a character the code page lacks.
    QString text;
    QByteArray expected;
    for (int i = 0; i < 20; ++i) {
        text += QStringLiteral("echo %1 Привет ä\r\nls /tmp\n").arg(i);
        expected +=
            QByteArray::number(i).prepend("echo ") + " \xCF\xF0\xE8\xE2\xE5\xF2 \rls /tmp\r";
    }
    QApplication::clipboard()->setText(text);
    QTest::keyClick(form->Memo1, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The event loop turned as the program's does, which sends a key each turn.
    QElapsedTimer waited;
    waited.start();
    while (form->Memo1->isPasting() && waited.elapsed() < 60000)
        QApplication::processEvents();
    ASSERT_FALSE(form->Memo1->isPasting());
    EXPECT_EQ(QByteArray::fromStdString(device->keys()), expected);
    const std::vector<Request> keys = keyRequests(requests());
    ASSERT_EQ(keys.size(), std::size_t(expected.size())) << "each byte once";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].data,
                  std::vector<std::uint8_t>{static_cast<std::uint8_t>(expected[qsizetype(i)])});
        EXPECT_EQ(keys[i].result, 1);
    }
}

TEST_F(Wire, PollsAreNeverCloserThanOneWaitApart)
{
    auto device = plug();
    // Blocks in some cycles, nothing in others.
    for (int i = 0; i < 6; ++i)
        device->queueOutput(std::string(300, static_cast<char>('a' + i)));
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    ASSERT_TRUE(waitUntilDrained(*device));
    ASSERT_TRUE(waitUntil([&] { return polls(requests(), device->number()).size() >= 15; }));
    const std::vector<Request> p = polls(requests(), device->number());
    for (std::size_t i = 1; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        // The wait follows the previous transfer and its hand-off: scheduling only adds.
        EXPECT_GE(p[i].time - p[i - 1].answered, TUSBThread::CycleWait);
    }
}

} // namespace
} // namespace e2e
