// SPDX-License-Identifier: MIT
// The poller: keeps the link to the debug device and fetches its output. It sleeps
// first in every cycle, then searches for the device or polls it, and hands every change
// for the window to the GUI thread. A device counts as connected for the user once it has
// answered a poll: one that opens and then fails every poll is never shown connected.
#pragma once

#include "platform/tthread.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

struct TUSBDevice;

class TUSBThread final : public TThread
{
public:
    // board names the device in use by its bus and device number; empty while none is.
    using StatusHandoff = std::function<void(const QString &text, const QString &board)>;
    using BlockHandoff = std::function<void(const unsigned char *data, int32_t count)>;

    static constexpr std::chrono::milliseconds CycleWait{50};

    static QString connectedText() { return QStringLiteral("Устройство подключено"); }
    static QString notConnectedText() { return QStringLiteral("Устройство не подключено!"); }
    static QString boardText(const QString &bus, const QString &device)
    {
        return QStringLiteral("Шина %1, устройство %2").arg(bus, device);
    }

    // Starts running at once. The hand-offs run on the GUI thread.
    TUSBThread(TUSBDevice &device, StatusHandoff showStatus, BlockHandoff showBlock);
    ~TUSBThread() override;

protected:
    void Execute() override;

private:
    void search();
    void poll();

    TUSBDevice &m_device;
    StatusHandoff m_showStatus;
    BlockHandoff m_showBlock;
    // The board of the connection open, and whether the window shows it connected: the poller
    // thread's alone.
    QString m_board;
    bool m_shownConnected = false;
};
