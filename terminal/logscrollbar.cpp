// SPDX-License-Identifier: MIT
#include "terminal/logscrollbar.h"

#include <QStyleOptionSlider>

// Repaints a vertical scroll bar only when its look has changed: range and value changes queue one
// Check, which compares the slider's rectangle, the flag for an empty range and the style state
// with the look last recorded in Shown.
LogScrollBar::LogScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent) {}

void LogScrollBar::sliderChange(SliderChange change)
{
    if (change != SliderRangeChange && change != SliderValueChange) {
        Shown.reset();
        QScrollBar::sliderChange(change);
        return;
    }
    // Queued at normal priority, so it comes before the window's repaint, posted lower.
    if (!CheckDue)
        QMetaObject::invokeMethod(this, &LogScrollBar::Check, Qt::QueuedConnection);
    // Further changes before Check runs queue no second call, so a burst costs one comparison.
    CheckDue = true;
}

void LogScrollBar::Check()
{
    CheckDue = false;
    const Look look = Current();
    if (look == Shown)
        return;
    Shown = look;
    update();
}

void LogScrollBar::resizeEvent(QResizeEvent *event)
{
    // An empty Shown equals no look, so the next Check repaints.
    Shown.reset();
    QScrollBar::resizeEvent(event);
}

void LogScrollBar::changeEvent(QEvent *event)
{
    Shown.reset();
    QScrollBar::changeEvent(event);
}

LogScrollBar::Look LogScrollBar::Current() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        minimum() == maximum(), option.state};
}
