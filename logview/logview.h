// SPDX-License-Identifier: MIT
// The log view: a read-only, append-only text view built for logs that grow to millions
// of lines. It stores the log as code page 1251 bytes and lays out and draws only what
// is visible, so a block costs the same however long the log is. While the log streams,
// the screen follows it at most FrameInterval apart: drawing every block as it comes
// would cost more than the blocks themselves. Assistive technology reads the log through
// LogViewAccessible, and hears of new text once a frame.
#pragma once

#include "logview/loglayout.h"
#include "logview/logpainter.h"
#include "logview/logselection.h"
#include "logview/logstore.h"
#include "logview/logtext.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <functional>
#include <limits>

class LogScrollBar;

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

    // Lines and text added while a batch exists update the scroll bar and ask for a frame
    // once, when the batch ends: a block of many lines then costs one update, not one a line.
    class Batch
    {
    public:
        explicit Batch(LogView &view) : m_view(view) { ++m_view.m_batchDepth; }
        ~Batch() { m_view.endBatch(); }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        LogView &m_view;
    };

    // The whole log text: 8-bit characters with CR LF line breaks.
    QByteArray text() const;
    // The lines of text(); a line break at its end starts no further line.
    qsizetype lineCount() const;

    // On (the default): lines wider than the view wrap, at a space where the row has one.
    // Off: every line is one row, cut at the view's right edge.
    void setWordWrap(bool on);
    bool wordWrap() const;

    // Called for every character typed while the view has the focus, before the view
    // handles the key itself, and for every character an input method commits; key is the
    // character as one code page 1251 byte.
    std::function<void(char &key)> onKeyPress;

    // The selection, as it is copied: lines joined by "\n", control codes as the marks the
    // view draws (a TAB as a tab).
    QString selectedText() const;
    bool hasSelection() const { return !m_selection.isEmpty(); }
    void selectAll();
    void copy() const;

    // Where the caret is: at the end of the log, which it follows as the log grows; while
    // there is a selection, at the end the user moved.
    LogPosition caret() const;

    // For input methods: the view takes them, and they should not predict words.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The layout, for those who need rows: which row is at the top of the view, and how
    // many whole rows it shows.
    const LogLayout &layout() const { return m_layout; }
    qsizetype topRow() const;
    int visibleRows() const;

    // The least time between two frames that follow the growing log.
    static constexpr int FrameInterval = 100;
    // Whether the screen still waits for a frame with the latest text or scrolling.
    bool framePending() const { return m_presentTimer.isActive(); }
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
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    friend class LogViewAccessible;

    void updateMetrics();
    void updateColumns();
    // Changes the layout with change, keeping the same text at the top of the view.
    void relayout(const std::function<void()> &change);
    void updateScrollBar();
    // After the store grew: lays out the new text and schedules a frame.
    void grown();
    // The range for the grown log, looked at with the next frame.
    void growScrollBar();
    void endBatch();
    // A frame as soon as the last one is FrameInterval old and the log changes again.
    void schedulePresent();
    // Repaints the whole viewport, from the top row as it is now.
    void repaintAll();
    LogPosition positionAt(QPoint point) const;
    // Where the cell at a position is drawn in the viewport, from the row at the top now.
    QRectF cellRect(LogPosition position) const;
    // The caret as it is on the screen, in the viewport.
    QRect caretRect() const;
    void setCaretShown(bool on);
    // Brings the row of a position into view.
    void scrollTo(LogPosition position);
    void setSelection(LogPosition anchor, LogPosition cursor);
    void typed(char byte);
    // Tells assistive technology, if any listens, of the text added since it last heard.
    void announceText();
    void dragTo(QPoint point);
    void selectionToClipboard() const;
    // Fills the row's selection and hands its cells to the painter.
    void drawRow(QPainter &painter, const QPalette &colours, const LogLayout::Row &row, qreal y);

    LogScrollBar *m_scrollBar;
    LogStore m_store;
    LogLayout m_layout{m_store};
    LogPainter m_painter;
    LogSelection m_selection;
    qreal m_cellWidth = 1;
    int m_rowHeight = 1;
    int m_ascent = 0;
    bool m_selecting = false;
    QPoint m_lastMousePos;
    QBasicTimer m_dragScroll;

    // What the screen shows: the row at its top, and the first row drawn there that has
    // changed since (NoRow when none has).
    static constexpr qsizetype NoRow = std::numeric_limits<qsizetype>::max();
    qsizetype m_shownTop = 0;
    qsizetype m_changedFrom = NoRow;
    // Set while the view scrolls to follow the log; those scrolls wait for the frame.
    bool m_following = false;
    int m_batchDepth = 0;
    bool m_grownInBatch = false;
    bool m_scrollToEndInBatch = false;
    QBasicTimer m_presentTimer;
    QElapsedTimer m_sincePresent;

    // The caret drawn with the last frame, blinking while the view has the focus.
    LogPosition m_shownCaret;
    bool m_caretOn = false;
    QBasicTimer m_caretBlink;
    // The characters of the log that assistive technology has been told of.
    qsizetype m_announced = 0;
};
