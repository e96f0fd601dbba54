// SPDX-License-Identifier: MIT
// The review: a window of its own with a second view of the live view's log, which holds still
// where the user scrolls while the log grows below, and a find bar. It shows the log as the
// live view does, with its font and its wrapping; keys typed into it go nowhere. Closed, it is
// gone, with its layout and its matches; the log stays with the live view.
#pragma once

#include <QWidget>

class LogFindBar;
class LogView;

class LogReview : public QWidget
{
    Q_OBJECT

public:
    // A window over live's log; owned by parent, when there is one, and deleted once closed.
    explicit LogReview(LogView &live, QWidget *parent = nullptr);
    ~LogReview() override;

    LogView &view() const { return *m_view; }
    LogFindBar &findBar() const { return *m_findBar; }
    // Opens the find bar, the focus in its field.
    void showFind();

private:
    LogView *m_view;
    LogFindBar *m_findBar;
};
