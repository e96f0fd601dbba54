// SPDX-License-Identifier: MIT
#include "logview/dragscroll.h"

#include <QTimerEvent>

void DragScroll::moved(QPoint point, int height)
{
    m_point = point;
    if (point.y() < 0 || point.y() >= height) {
        // Started once, not again with each move: restarted by every move, it would never
        // come due while the pointer moves.
        if (!m_timer.isActive())
            m_timer.start(int(Interval.count()), &m_receiver);
    } else {
        m_timer.stop();
    }
}

bool DragScroll::isDue(const QTimerEvent &event) const
{
    return event.timerId() == m_timer.timerId();
}

QAbstractSlider::SliderAction DragScroll::step() const
{
    return m_point.y() < 0 ? QAbstractSlider::SliderSingleStepSub
                           : QAbstractSlider::SliderSingleStepAdd;
}
