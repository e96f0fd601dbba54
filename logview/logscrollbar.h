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

    // While one exists, range and value changes queue no look of their own: the next
    // check() looks at them.
    class DeferredChecks
    {
    public:
        explicit DeferredChecks(LogScrollBar &bar) : m_bar(bar) { m_bar.m_deferred = true; }
        ~DeferredChecks() { m_bar.m_deferred = false; }
        DeferredChecks(const DeferredChecks &) = delete;
        DeferredChecks &operator=(const DeferredChecks &) = delete;

    private:
        LogScrollBar &m_bar;
    };

    // Repaints the bar if a range or value change since the last look altered what it shows.
    void check();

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

    // The look of the last repaint asked for; none when the bar repaints for other reasons.
    std::optional<Look> m_shown;
    bool m_checkDue = false;
    bool m_deferred = false;
};
