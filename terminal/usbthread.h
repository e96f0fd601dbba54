// SPDX-License-Identifier: MIT
// The poller: keeps the link to the debug device and fetches its output. It sleeps
// first in every cycle, then searches for the device or polls it, and hands every change
// for the window to the GUI thread.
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
    using StatusHandoff = std::function<void(const QString &text)>;
    using BlockHandoff = std::function<void(const unsigned char *data, int32_t count)>;

    static constexpr std::chrono::milliseconds CycleWait{50};

    static QString connectedText() { return QStringLiteral("Устройство подключено"); }
    static QString notConnectedText() { return QStringLiteral("Устройство не подключено!"); }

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
};
