// SPDX-License-Identifier: MIT
#include "terminal/logview.h"

#include "terminal/cp1251.h"
#include "terminal/keychar.h"
#include "terminal/logscrollbar.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <climits>
#include <cmath>

namespace {

// Pixels between the frame and the text.
constexpr int Margin = 2;
// Milliseconds between scroll steps while a drag is held above or below the viewport.
constexpr int DragScrollInterval = 50;

bool IsWordByte(char byte)
{
    return byte == '_' || Cp1251::DisplayChar(static_cast<unsigned char>(byte)).isLetterOrNumber();
}

} // namespace

LogView::LogView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setVerticalScrollBar(new LogScrollBar(this));
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(255, 255, 213));
    colours.setColor(QPalette::Text, QColor(128, 0, 0));
    setPalette(colours);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    UpdateMetrics();
    UpdateColumns();
}

LogView::~LogView() = default;

void LogView::AddLine(QByteArrayView line)
{
    // A line the view cannot hold is dropped: adding a line reports no failure.
    if (Layout.Reserve(line.size() + 1) && Store.AddLine(line))
        Grown();
    ScrollToEnd();
}

bool LogView::AppendText(QByteArrayView text)
{
    // The layout reserves first: text already in the store could not be taken back if the layout
    // then had no room.
    if (!Layout.Reserve(text.size()) || !Store.AppendText(text))
        return false;
    Grown();
    return true;
}

void LogView::ScrollToEnd()
{
    // setValue calls scrollContentsBy before it returns, so the flag covers just this scroll and
    // makes it wait for the frame.
    Following = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    Following = false;
}

void LogView::Clear()
{
    Store.Clear();
    Layout.Reset();
    // The selection goes with the text, as its positions would name lines that are gone.
    Anchor = Cursor = {};
    UpdateScrollBar();
    verticalScrollBar()->setValue(0);
    // Asked for outright, because the bar may already stand at 0 and then no scroll follows.
    RepaintAll();
}

QByteArray LogView::Text() const
{
    return Store.Text();
}

qsizetype LogView::LineCount() const
{
    const qsizetype lines = Store.LineCount();
    // The store counts an empty last line after a final break; it is left out here, so an empty
    // log has 0 lines and "a\r\n" has 1.
    return Store.Line(lines - 1).isEmpty() ? lines - 1 : lines;
}

void LogView::setWordWrap(bool on)
{
    Relayout([&] { Layout.SetWordWrap(on); });
}

bool LogView::wordWrap() const
{
    return Layout.WordWrap();
}

qsizetype LogView::topRow() const
{
    return verticalScrollBar()->value();
}

int LogView::visibleRows() const
{
    // Counts whole rows, but at least one even in a tiny viewport: with a height of 100 and rows
    // of 16, (100 - 2) / 16 gives 6.
    return qMax(1, (viewport()->height() - Margin) / RowHeight);
}

void LogView::Grown()
{
    // Rows before the old last row stay as they were; only the rest is drawn again.
    ChangedFrom = qMin(ChangedFrom, qMax<qsizetype>(0, Layout.RowCount() - 1));
    // The order matters: ChangedFrom above needs the old row count, the scroll bar the new one.
    Layout.Update();
    UpdateScrollBar();
    SchedulePresent();
}

void LogView::scrollContentsBy(int, int)
{
    // Scrolling by the user shows at once; following the log waits for the frame.
    if (Following)
        SchedulePresent();
    else
        present();
}

void LogView::SchedulePresent()
{
    if (PresentTimer.isActive())
        return;
    // A block after a pause shows as soon as the events at hand are done, together with
    // the scrolling that follows it; a stream of blocks, a frame at a time.
    const qint64 wait = SincePresent.isValid() ? FrameInterval - SincePresent.elapsed() : 0;
    // 40 ms after the last frame the wait is 60 ms; after 100 ms or more, or before the first
    // frame, it is 0.
    PresentTimer.start(int(qMax<qint64>(0, wait)), this);
}

void LogView::present()
{
    const qsizetype top = topRow();
    const qsizetype shift = top - ShownTop;
    const int rows = visibleRows();
    // After a jump this long no row on the screen stays in view, so there is nothing to move.
    if (qAbs(shift) > rows) {
        RepaintAll();
        return;
    }
    // A QBasicTimer repeats until it is stopped, and one frame is wanted.
    PresentTimer.stop();
    SincePresent.start();
    const int width = viewport()->width();
    const int height = viewport()->height();
    // Move what is drawn already; only the rows that come into view are drawn anew, and
    // those whose text has changed.
    if (shift != 0)
        viewport()->scroll(0, int(-shift) * RowHeight, QRect(0, Margin, width, height - Margin));
    ShownTop = top;
    const qsizetype changed = ChangedFrom - top;
    ChangedFrom = NoRow;
    // Counted from the top of the view, so NoRow stays far beyond it. The row at index rows is the
    // one cut off at the bottom edge, hence the <=. A change above the view gives a negative
    // number, and y then starts at the first row.
    if (changed <= rows) {
        const int y = Margin + int(qMax<qsizetype>(0, changed)) * RowHeight;
        viewport()->update(0, y, width, height - y);
    }
}

void LogView::RepaintAll()
{
    PresentTimer.stop();
    SincePresent.start();
    ShownTop = topRow();
    ChangedFrom = NoRow;
    viewport()->update();
}

void LogView::UpdateMetrics()
{
    const QFontMetrics metrics(font());
    // The lower bounds of 1 keep CellWidth and RowHeight usable as divisors. The width stays a
    // fraction, since a rounding error would add up along the row.
    CellWidth = qMax<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')));
    RowHeight = qMax(1, metrics.height());
    Ascent = metrics.ascent();
    CellPainter.SetFont(font(), CellWidth, RowHeight, Ascent);
}

void LogView::UpdateColumns()
{
    // A viewport 804 wide with cells of 8 gives (804 - 4) / 8 = 100 columns, with a margin left on
    // both sides.
    const int columns = qMax(1, int((viewport()->width() - 2 * Margin) / CellWidth));
    Relayout([&] { Layout.SetColumns(columns); });
}

void LogView::Relayout(const std::function<void()> &change)
{
    // Keep the row at the top in view, or the end when the view was at the end.
    const qsizetype top = topRow();
    // Row numbers change with the layout, so the top row is remembered by its line and first
    // column, and looked up again by them afterwards.
    const LogLayout::Row row = Layout.RowAt(top);
    const bool atEnd = top == verticalScrollBar()->maximum();
    change();
    UpdateScrollBar();
    // The new range has to be set before this, as setValue clamps to it.
    verticalScrollBar()->setValue(atEnd ? verticalScrollBar()->maximum()
                                        : int(Layout.RowOf(row.line, row.begin)));
    // The value may come out the same although the rows differ, and then no scroll would bring a
    // repaint.
    RepaintAll();
}

void LogView::UpdateScrollBar()
{
    const int visible = visibleRows();
    // The bar counts rows: 1000 rows with 40 visible give a range of 0 to 960. QScrollBar holds an
    // int, hence the cap below.
    const qsizetype hidden = qMax<qsizetype>(0, Layout.RowCount() - visible);
    verticalScrollBar()->setRange(0, int(qMin<qsizetype>(hidden, INT_MAX)));
    verticalScrollBar()->setPageStep(visible);
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateColumns();
}

void LogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
        UpdateColumns();
    }
}

void LogView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // Paints from the row the screen stands at, not from the scroll bar, which may be ahead while
    // a frame is pending.
    const qsizetype top = ShownTop;
    const QRect dirty = event->rect();
    // Just the rows the dirty rectangle touches: with rows of 16 pixels, a rectangle from y 34 to
    // 65 covers rows (34 - 2) / 16 = 2 to (65 - 2) / 16 = 3, counted from the top.
    const qsizetype first = top + qMax(0, dirty.top() - Margin) / RowHeight;
    const qsizetype end =
        qMin(Layout.RowCount(), top + qMax(0, dirty.bottom() - Margin) / RowHeight + 1);
    for (qsizetype row = first; row < end; ++row)
        DrawRow(painter, Layout.RowAt(row), Margin + qreal(row - top) * RowHeight);
}

void LogView::DrawRow(QPainter &painter, const LogLayout::Row &row, qreal y) const
{
    const QByteArrayView line = Store.Line(row.line);
    // Without wrapping a row can be far wider than the view: draw only what fits.
    const qsizetype shown = qMin(row.end, row.begin + Layout.Columns() + 1);
    const QByteArrayView bytes = line.sliced(row.begin, shown - row.begin);
    const auto x = [&](qsizetype column) { return Margin + (column - row.begin) * CellWidth; };

    // The selected part of this row, in columns of its line.
    const Position from = qMin(Anchor, Cursor);
    const Position to = qMax(Anchor, Cursor);
    // With both ends at shown, a row outside the selection is drawn whole by the first drawPart,
    // and the other two get empty pieces.
    qsizetype selBegin = shown;
    qsizetype selEnd = shown;
    bool breakSelected = false;
    if (from.line <= row.line && row.line <= to.line && from != to) {
        // Columns count from the start of the line, so they are clamped to this row: a selection
        // from 90 to 170 marks 90 to 160 in a row that spans 80 to 160.
        selBegin = qBound(row.begin, from.line == row.line ? from.column : 0, shown);
        selEnd = qBound(selBegin, to.line == row.line ? to.column : shown, shown);
        // Only the row that reaches the line's end shows the break; the half cell drawn for it
        // makes a selected empty line visible.
        breakSelected = row.line < to.line && shown == line.size();
    }
    if (selBegin < selEnd || breakSelected) {
        const qreal right = x(selEnd) + (breakSelected ? CellWidth / 2 : 0);
        painter.fillRect(QRectF(x(selBegin), y, right - x(selBegin), RowHeight),
                         palette().brush(QPalette::Highlight));
    }

    const auto drawPart = [&](qsizetype begin, qsizetype end, QPalette::ColorRole text,
                              QPalette::ColorRole back) {
        CellPainter.Draw(painter, QPointF(x(begin), y),
                         bytes.sliced(begin - row.begin, end - begin), palette().color(text),
                         palette().color(back));
    };
    drawPart(row.begin, selBegin, QPalette::Text, QPalette::Base);
    drawPart(selBegin, selEnd, QPalette::HighlightedText, QPalette::Highlight);
    drawPart(selEnd, shown, QPalette::Text, QPalette::Base);
}

LogView::Position LogView::PositionAt(QPoint point) const
{
    const qsizetype rows = Layout.RowCount();
    // Where the row is on the screen, which may not have followed the log yet.
    const qsizetype index = ShownTop + qsizetype(std::floor(qreal(point.y() - Margin) / RowHeight));
    // A point above or below the text goes to the first or last row. The floor matters above the
    // margin: y = 0 with rows of 16 gives the row before ShownTop, where a cast alone would give
    // ShownTop itself.
    const LogLayout::Row row = Layout.RowAt(qBound<qsizetype>(0, index, rows - 1));
    // Rounds to the nearest gap between characters: with cells of 8, x = 15 lies 13 / 8 = 1.6
    // cells in and gives column 2.
    const qsizetype column = row.begin + qRound(qreal(point.x() - Margin) / CellWidth);
    return {row.line, qBound(row.begin, column, row.end)};
}

QString LogView::selectedText() const
{
    // Cursor lies before Anchor after a drag upwards or to the left; positions compare by line
    // first, then by column.
    const Position from = qMin(Anchor, Cursor);
    const Position to = qMax(Anchor, Cursor);
    QString text;
    for (qsizetype line = from.line; line <= to.line && from != to; ++line) {
        const QByteArrayView bytes = Store.Line(line);
        const qsizetype begin = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : bytes.size();
        for (qsizetype i = begin; i < end; ++i)
            text += Cp1251::CopyChar(static_cast<unsigned char>(bytes[i]));
        if (line < to.line)
            text += QLatin1Char('\n');
    }
    return text;
}

void LogView::selectAll()
{
    const qsizetype last = Store.LineCount() - 1;
    Anchor = {};
    Cursor = {last, Store.Line(last).size()};
    RepaintAll();
}

void LogView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

void LogView::SelectionToClipboard() const
{
    // X11's primary selection, for pasting with the middle button.
    QClipboard *clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    bool typed = false;
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        if (const std::optional<char> byte = KeyPressChar(*event); byte && OnKeyPress) {
            // The callback takes a reference but gets a copy: what it writes there is not read
            // again.
            char key = *byte;
            OnKeyPress(key);
            typed = true;
        }
    }
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy) || (ctrl && event->key() == Qt::Key_Insert)) {
        copy();
    } else if (ctrl && event->key() == Qt::Key_Home) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (ctrl && event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        // A typed character counts as handled even if the base class ignored the key, so it does
        // not go on to the parent widget; any other key keeps the base class's answer.
        if (!typed)
            return;
    }
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Position at = PositionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        Anchor = at;
    Cursor = at;
    Selecting = true;
    LastMousePos = event->position().toPoint();
    RepaintAll();
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!Selecting || !(event->buttons() & Qt::LeftButton))
        return;
    DragTo(event->position().toPoint());
    const int y = event->position().toPoint().y();
    if (y < 0 || y >= viewport()->height())
        DragScroll.start(DragScrollInterval, this);
    else
        DragScroll.stop();
}

void LogView::DragTo(QPoint point)
{
    LastMousePos = point;
    Cursor = PositionAt(point);
    RepaintAll();
}

void LogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Selecting = false;
    DragScroll.stop();
    SelectionToClipboard();
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Position at = PositionAt(event->position().toPoint());
    const QByteArrayView bytes = Store.Line(at.line);
    // In "ab cd" a click on the right half of b gives column 2, the space; stepping back to 1 lets
    // the loops below select "ab".
    qsizetype begin = at.column;
    // The click may land on the right half of a word's last character.
    if ((begin == bytes.size() || !IsWordByte(bytes[begin])) && begin > 0 &&
        IsWordByte(bytes[begin - 1]))
        --begin;
    // Away from a word one byte is selected; at the end of the line the clamp leaves the selection
    // empty.
    qsizetype end = qMin(begin + 1, bytes.size());
    if (begin < bytes.size() && IsWordByte(bytes[begin])) {
        while (begin > 0 && IsWordByte(bytes[begin - 1]))
            --begin;
        while (end < bytes.size() && IsWordByte(bytes[end]))
            ++end;
    }
    Anchor = {at.line, begin};
    Cursor = {at.line, end};
    // Lets a move with the button still down change the selection, with the word's start as its
    // anchor.
    Selecting = true;
    RepaintAll();
}

void LogView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == PresentTimer.timerId()) {
        present();
        return;
    }
    if (event->timerId() != DragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    const QAbstractSlider::SliderAction step = LastMousePos.y() < 0
                                                   ? QAbstractSlider::SliderSingleStepSub
                                                   : QAbstractSlider::SliderSingleStepAdd;
    // The scroll comes first: it runs present() at once through scrollContentsBy, so DragTo maps
    // the resting mouse position onto rows that have already moved.
    verticalScrollBar()->triggerAction(step);
    DragTo(LastMousePos);
}

void LogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &LogView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction *selectAllAction = menu.addAction(tr("Select All"), this, &LogView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    // A log of nothing but line breaks has no bytes but more than one line, and can still be
    // selected.
    selectAllAction->setEnabled(Store.ByteCount() > 0 || Store.LineCount() > 1);
    menu.exec(event->globalPos());
}
