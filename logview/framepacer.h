// SPDX-License-Identifier: MIT
// When the growing log's next frame is drawn. Drawing every block as it comes would cost
// more than the blocks themselves, so frames that follow the log come at most Interval
// apart; a block after a pause shows at once.
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <chrono>

class QObject;
class QTimerEvent;

class FramePacer
{
public:
    // The least time between two frames that follow the growing log.
    static constexpr std::chrono::milliseconds Interval{100};
    // The longest a slice of long work on the GUI thread, a search or a layout, holds it at a
    // time: half a frame at 60 Hz, so that frames and the device's blocks go on between.
    static constexpr std::chrono::milliseconds WorkSlice{8};

    // The frame's timer events go to receiver.
    explicit FramePacer(QObject &receiver) : m_receiver(receiver) {}

    // The log changed: asks for a frame, at once or once Interval has passed since the last.
    void schedule();
    // A frame was drawn: none is due until the log changes again.
    void presented();
    // Whether a frame with the latest change is still to come.
    bool pending() const { return m_timer.isActive(); }
    bool isDue(const QTimerEvent &event) const;

private:
    QObject &m_receiver;
    QBasicTimer m_timer;
    QElapsedTimer m_sincePresent;
};
