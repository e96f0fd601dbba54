// SPDX-License-Identifier: MIT
// Scrolling while a drag selects past the view's top or bottom edge: a row at a time, as
// long as the pointer stays outside, so that a selection can reach text not in view.
#pragma once

#include <QAbstractSlider>
#include <QBasicTimer>
#include <QPoint>
#include <chrono>

class QObject;
class QTimerEvent;

class DragScroll
{
public:
    // The time between two rows' scrolls.
    static constexpr std::chrono::milliseconds Interval{50};

    // The scrolls' timer events go to receiver.
    explicit DragScroll(QObject &receiver) : m_receiver(receiver) {}

    // The pointer moved to point during the drag, over a viewport height pixels high:
    // scrolling starts outside it, goes on at its interval however the pointer moves there,
    // and stops inside.
    void moved(QPoint point, int height);
    void stop() { m_timer.stop(); }
    bool isDue(const QTimerEvent &event) const;

    // Where the pointer was last, and the scroll towards it.
    QPoint point() const { return m_point; }
    QAbstractSlider::SliderAction step() const;

private:
    QObject &m_receiver;
    QBasicTimer m_timer;
    QPoint m_point;
};
