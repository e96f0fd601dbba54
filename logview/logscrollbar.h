// SPDX-License-Identifier: MIT
// The log view's scroll bar. The log grows by a few rows many times a second, and once it is
// long the slider does not move by a pixel for most of them: this bar repaints for a new
// range or value only when that changes what it shows, since repainting it for nothing
// would cost more than drawing the new rows. A block first grows the range and then scrolls
// to the end, so the bar looks once both are done; while the view follows the log, it looks
// with the view's frames instead.
#pragma once

#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <optional>

class LogScrollBar : public QScrollBar
{
public:
    explicit LogScrollBar(QWidget *parent = nullptr);

    // While deferred, range and value changes queue no look of their own: the next
    // checkNow() looks at them.
    void setChecksDeferred(bool deferred) { m_deferred = deferred; }
    void checkNow() { check(); }

protected:
    void sliderChange(SliderChange change) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What a range or value change can alter in the drawing.
    struct Look
    {
        QRect slider;
        bool empty = false;
        QStyle::State state;
        bool operator==(const Look &) const = default;
    };
    Look current() const;
    void check();

    // The look of the last repaint asked for; none when the bar repaints for other reasons.
    std::optional<Look> m_shown;
    bool m_checkDue = false;
    bool m_deferred = false;
};
