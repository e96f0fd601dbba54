// SPDX-License-Identifier: MIT
#include "logview/framepacer.h"

#include <QTimerEvent>

void FramePacer::schedule()
{
    // A block after a pause shows as soon as the events at hand are done, together with
    // the scrolling that follows it; so does the first block of a stream that comes
    // Interval or more after the last frame. The frame is then drawn in the wake-up of that
    // block's hand-off rather than in one of its own. The timer only catches the last
    // blocks of a stream, half an interval late.
    using std::chrono::milliseconds;
    const milliseconds since =
        m_sincePresent.isValid() ? milliseconds(m_sincePresent.elapsed()) : Interval;
    if (since >= Interval)
        m_timer.start(0, &m_receiver);
    else if (!m_timer.isActive())
        m_timer.start(int((Interval - since + Interval / 2).count()), &m_receiver);
}

void FramePacer::presented()
{
    m_timer.stop();
    m_sincePresent.start();
}

bool FramePacer::isDue(const QTimerEvent &event) const
{
    return event.timerId() == m_timer.timerId();
}
