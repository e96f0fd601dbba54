// SPDX-License-Identifier: MIT
#include "logview/logscrollbar.h"

#include <QStyleOptionSlider>

// Range and value changes pass through sliderChange() to check(), which compares the look now with
// m_shown; an empty m_shown differs from every look, so the next check() repaints.
LogScrollBar::LogScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent) {}

void LogScrollBar::sliderChange(SliderChange change)
{
    // Other changes go to the base class, which repaints by itself. For range and value it is left
    // out, since it would call update() each time.
    if (change != SliderRangeChange && change != SliderValueChange) {
        m_shown.reset();
        QScrollBar::sliderChange(change);
        return;
    }
    // Queued at normal priority, so it comes before the window's repaint, posted lower.
    if (!m_checkDue && !m_deferred)
        QMetaObject::invokeMethod(this, &LogScrollBar::check, Qt::QueuedConnection);
    // Folds any number of changes into one look.
    m_checkDue = true;
}

void LogScrollBar::check()
{
    // A direct call may have looked already, before the queued one arrives.
    if (!m_checkDue)
        return;
    m_checkDue = false;
    const Look look = current();
    if (look == m_shown)
        return;
    m_shown = look;
    update();
}

void LogScrollBar::resizeEvent(QResizeEvent *event)
{
    m_shown.reset();
    QScrollBar::resizeEvent(event);
}

void LogScrollBar::changeEvent(QEvent *event)
{
    m_shown.reset();
    QScrollBar::changeEvent(event);
}

LogScrollBar::Look LogScrollBar::current() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        minimum() == maximum(), option.state};
}
