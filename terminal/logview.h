// The log view: a read-only, append-only text view built for logs that grow to millions
// of lines. It stores the log as code page 1251 bytes and lays out and draws only what
// is visible, so a block costs the same however long the log is.
#pragma once

#include "terminal/loglayout.h"
#include "terminal/logpainter.h"
#include "terminal/logstore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QByteArrayView>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <functional>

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
    // After the store grew: lays out the new text and schedules a repaint.
    void Grown();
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
};
