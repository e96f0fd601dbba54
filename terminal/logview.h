// SPDX-License-Identifier: MIT
// The log view: a read-only, append-only text view built for logs that grow to millions
// of lines. It stores the log as code page 1251 bytes and lays out and draws only what
// is visible, so a block costs the same however long the log is. While the log streams,
// the screen follows it at most FrameInterval apart: drawing every block as it comes
// would cost more than the blocks themselves.
#pragma once

#include "terminal/loglayout.h"
#include "terminal/logpainter.h"
#include "terminal/logstore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <functional>
#include <limits>

class LogView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // The four log operations. Texts are code page 1251 bytes.
    // Starts L on a line of its own; the text ends with CR LF afterwards only if it was
    // empty or already ended with one. L holds no CR, LF or zero byte. Brings the end into view.
    void AddLine(QByteArrayView line);
    // Appends B up to its first zero byte; CR LF pairs stay, every other CR and LF becomes
    // CR LF. Returns false, leaving the text as it was, when the view cannot hold the result.
    bool AppendText(QByteArrayView text);
    void ScrollToEnd();
    void Clear();

    // The whole log text: 8-bit characters with CR LF line breaks.
    QByteArray Text() const;
    // The lines of Text(); a line break at its end starts no further line.
    qsizetype LineCount() const;

    // On (the default): lines wider than the view wrap, at a space where the row has one.
    // Off: every line is one row, cut at the view's right edge.
    void setWordWrap(bool on);
    bool wordWrap() const;

    // Called for every character typed while the view has the focus, before the view
    // handles the key itself; Key is the character as one code page 1251 byte.
    std::function<void(char &Key)> OnKeyPress;

    // The selection, as it is copied: lines joined by "\n", control codes as the marks the
    // view draws (a TAB as a tab).
    QString selectedText() const;
    bool hasSelection() const { return Anchor != Cursor; }
    void selectAll();
    void copy() const;

    // The layout, for those who need rows: which row is at the top of the view, and how
    // many whole rows it shows.
    const LogLayout &layout() const { return Layout; }
    qsizetype topRow() const;
    int visibleRows() const;

    // The least time between two frames that follow the growing log.
    static constexpr int FrameInterval = 100;
    // Whether the screen still waits for a frame with the latest text or scrolling.
    bool framePending() const { return PresentTimer.isActive(); }
    // Shows the latest text and scrolling with the next paint, without waiting for the frame.
    void present();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Position
    {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position &) const = default;
    };

    void UpdateMetrics();
    void UpdateColumns();
    // Changes the layout with change, keeping the same text at the top of the view.
    void Relayout(const std::function<void()> &change);
    void UpdateScrollBar();
    // After the store grew: lays out the new text and schedules a frame.
    void Grown();
    // A frame as soon as the last one is FrameInterval old.
    void SchedulePresent();
    // Repaints the whole viewport, from the top row as it is now.
    void RepaintAll();
    Position PositionAt(QPoint point) const;
    void DragTo(QPoint point);
    void SelectionToClipboard() const;
    void DrawRow(QPainter &painter, const LogLayout::Row &row, qreal y) const;

    LogStore Store;
    LogLayout Layout{Store};
    LogPainter CellPainter;
    Position Anchor;
    Position Cursor;
    qreal CellWidth = 1;
    int RowHeight = 1;
    int Ascent = 0;
    bool Selecting = false;
    QPoint LastMousePos;
    QBasicTimer DragScroll;

    // What the screen shows: the row at its top, and the first row drawn there that has
    // changed since (NoRow when none has).
    static constexpr qsizetype NoRow = std::numeric_limits<qsizetype>::max();
    qsizetype ShownTop = 0;
    qsizetype ChangedFrom = NoRow;
    // Set while the view scrolls to follow the log; those scrolls wait for the frame.
    bool Following = false;
    // Set from asking for a repaint to its paint event: scrolling the screen's pixels
    // before then would move pixels that are about to be drawn anew.
    bool PaintPending = false;
    QBasicTimer PresentTimer;
    QElapsedTimer SincePresent;
};
