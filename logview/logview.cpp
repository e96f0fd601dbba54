// SPDX-License-Identifier: MIT
#include "logview/logview.h"

#include "logview/keychar.h"
#include "logview/logaccessible.h"
#include "logview/logscrollbar.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// Pixels between the frame and the text.
constexpr int Margin = 2;
constexpr int DragScrollInterval = 50;
constexpr int CaretWidth = 1;

} // namespace

LogView::LogView(QWidget *parent) : QAbstractScrollArea(parent), m_scrollBar(new LogScrollBar(this))
{
    setVerticalScrollBar(m_scrollBar);
    LogViewAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    // Compose sequences and input methods commit their characters to the view.
    setAttribute(Qt::WA_InputMethodEnabled);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(255, 255, 213));
    colours.setColor(QPalette::Text, QColor(128, 0, 0));
    setPalette(colours);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    updateMetrics();
    updateColumns();
}

LogView::~LogView() = default;

void LogView::AddLine(QByteArrayView line)
{
    // A line the view cannot hold is dropped: adding a line reports no failure.
    if (m_layout.reserve(line.size() + 1) && m_store.addLine(line))
        grown();
    ScrollToEnd();
}

bool LogView::AppendText(QByteArrayView text)
{
    if (!m_layout.reserve(text.size()) || !m_store.appendText(text))
        return false;
    grown();
    return true;
}

void LogView::ScrollToEnd()
{
    if (m_batchDepth > 0) {
        m_scrollToEndInBatch = true;
        return;
    }
    m_following = true;
    m_scrollBar->setChecksDeferred(true);
    m_scrollBar->setValue(m_scrollBar->maximum());
    m_scrollBar->setChecksDeferred(false);
    m_following = false;
}

void LogView::endBatch()
{
    if (--m_batchDepth > 0)
        return;
    if (std::exchange(m_grownInBatch, false)) {
        growScrollBar();
        schedulePresent();
    }
    if (std::exchange(m_scrollToEndInBatch, false))
        ScrollToEnd();
}

void LogView::Clear()
{
    if (m_announced > 0 && QAccessible::isActive()) {
        QAccessibleTextRemoveEvent removed(this, 0, LogText::text(m_store, 0, m_announced));
        QAccessible::updateAccessibility(&removed);
    }
    m_announced = 0;
    m_store.clear();
    m_layout.reset();
    setSelection({}, {});
    updateScrollBar();
    verticalScrollBar()->setValue(0);
    repaintAll();
}

QByteArray LogView::text() const
{
    return m_store.text();
}

qsizetype LogView::lineCount() const
{
    const qsizetype lines = m_store.lineCount();
    return m_store.line(lines - 1).isEmpty() ? lines - 1 : lines;
}

void LogView::setWordWrap(bool on)
{
    relayout([&] { m_layout.setWordWrap(on); });
}

bool LogView::wordWrap() const
{
    return m_layout.wordWrap();
}

qsizetype LogView::topRow() const
{
    return verticalScrollBar()->value();
}

int LogView::visibleRows() const
{
    return qMax(1, (viewport()->height() - Margin) / m_rowHeight);
}

void LogView::grown()
{
    // Rows before the old last row stay as they were; only the rest is drawn again.
    m_changedFrom = qMin(m_changedFrom, qMax<qsizetype>(0, m_layout.rowCount() - 1));
    m_layout.update();
    if (m_batchDepth > 0) {
        m_grownInBatch = true;
        return;
    }
    growScrollBar();
    schedulePresent();
}

void LogView::growScrollBar()
{
    // The range only grows here, so the value stays. The scroll area's show-or-hide check,
    // queued for every range change, has nothing to do with fixed scroll bar policies, and
    // would cost every block a posted event and a wake-up of the event loop.
    const QSignalBlocker blocker(m_scrollBar);
    m_scrollBar->setChecksDeferred(true);
    updateScrollBar();
    m_scrollBar->setChecksDeferred(false);
}

void LogView::scrollContentsBy(int, int)
{
    // Scrolling by the user shows at once; following the log waits for the frame.
    if (m_following)
        schedulePresent();
    else
        present();
}

void LogView::schedulePresent()
{
    // A block after a pause shows as soon as the events at hand are done, together with
    // the scrolling that follows it; so does the first block of a stream that comes
    // FrameInterval or more after the last frame. The frame is then drawn in the wake-up
    // of that block's hand-off rather than in one of its own. The timer only catches the
    // last blocks of a stream, half an interval late.
    const qint64 since = m_sincePresent.isValid() ? m_sincePresent.elapsed() : FrameInterval;
    if (since >= FrameInterval)
        m_presentTimer.start(0, this);
    else if (!m_presentTimer.isActive())
        m_presentTimer.start(int(FrameInterval - since + FrameInterval / 2), this);
}

void LogView::present()
{
    m_scrollBar->checkNow();
    const qsizetype top = topRow();
    const qsizetype shift = top - m_shownTop;
    const int rows = visibleRows();
    if (qAbs(shift) > rows) {
        repaintAll();
        return;
    }
    m_presentTimer.stop();
    m_sincePresent.start();
    const int width = viewport()->width();
    const int height = viewport()->height();
    // Move what is drawn already; only the rows that come into view are drawn anew, and
    // those whose text has changed.
    if (shift != 0)
        viewport()->scroll(0, int(-shift) * m_rowHeight, QRect(0, Margin, width, height - Margin));
    m_shownTop = top;
    const qsizetype changed = m_changedFrom - top;
    m_changedFrom = NoRow;
    if (changed <= rows) {
        const int y = Margin + int(qMax<qsizetype>(0, changed)) * m_rowHeight;
        viewport()->update(0, y, width, height - y);
    }
    if (hasFocus()) {
        viewport()->update(caretRect());
        m_shownCaret = caret();
        viewport()->update(caretRect());
    }
    announceText();
}

void LogView::repaintAll()
{
    m_scrollBar->checkNow();
    m_presentTimer.stop();
    m_sincePresent.start();
    m_shownTop = topRow();
    m_changedFrom = NoRow;
    m_shownCaret = caret();
    viewport()->update();
    announceText();
}

void LogView::announceText()
{
    // Nothing is built while no assistive technology listens: the count alone is kept.
    const qsizetype length = LogText::length(m_store);
    const qsizetype from = std::exchange(m_announced, length);
    if (length <= from || !QAccessible::isActive())
        return;
    QAccessibleTextInsertEvent inserted(this, int(qMin<qsizetype>(from, INT_MAX)),
                                        LogText::text(m_store, from, length));
    QAccessible::updateAccessibility(&inserted);
    if (!hasSelection()) {
        QAccessibleTextCursorEvent moved(this, int(qMin<qsizetype>(length, INT_MAX)));
        QAccessible::updateAccessibility(&moved);
    }
}

void LogView::updateMetrics()
{
    const QFontMetrics metrics(font());
    m_cellWidth = qMax<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')));
    m_rowHeight = qMax(1, metrics.height());
    m_ascent = metrics.ascent();
    m_painter.setFont(font(), m_cellWidth, m_rowHeight, m_ascent);
}

void LogView::updateColumns()
{
    const int columns = qMax(1, int((viewport()->width() - 2 * Margin) / m_cellWidth));
    relayout([&] { m_layout.setColumns(columns); });
}

void LogView::relayout(const std::function<void()> &change)
{
    // Keep the row at the top in view, or the end when the view was at the end.
    const qsizetype top = topRow();
    const LogLayout::Row row = m_layout.rowAt(top);
    const bool atEnd = top == verticalScrollBar()->maximum();
    change();
    updateScrollBar();
    verticalScrollBar()->setValue(atEnd ? verticalScrollBar()->maximum()
                                        : int(m_layout.rowOf(row.line, row.begin)));
    repaintAll();
}

void LogView::updateScrollBar()
{
    const int visible = visibleRows();
    const qsizetype hidden = qMax<qsizetype>(0, m_layout.rowCount() - visible);
    verticalScrollBar()->setRange(0, int(qMin<qsizetype>(hidden, INT_MAX)));
    verticalScrollBar()->setPageStep(visible);
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateColumns();
}

void LogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        updateColumns();
    }
}

void LogView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const qsizetype top = m_shownTop;
    const QRect dirty = event->rect();
    const qsizetype first = top + qMax(0, dirty.top() - Margin) / m_rowHeight;
    const qsizetype end =
        qMin(m_layout.rowCount(), top + qMax(0, dirty.bottom() - Margin) / m_rowHeight + 1);
    // Looking the palette up asks whether the window is active: once a paint, not for every
    // part of every row.
    const QPalette colours = palette();
    for (qsizetype row = first; row < end; ++row)
        drawRow(painter, colours, m_layout.rowAt(row), Margin + qreal(row - top) * m_rowHeight);
    m_painter.finish(painter);
    if (m_caretOn && hasFocus())
        painter.fillRect(caretRect(), colours.color(QPalette::Text));
}

void LogView::drawRow(QPainter &painter, const QPalette &colours, const LogLayout::Row &row,
                      qreal y)
{
    const LogLine line = m_store.line(row.line);
    // Without wrapping a row can be far wider than the view: draw only what fits.
    const qsizetype shown = qMin(row.end, row.begin + m_layout.columns() + 1);
    const QByteArrayView bytes = line.view().sliced(row.begin, shown - row.begin);
    const auto x = [&](qsizetype column) { return Margin + (column - row.begin) * m_cellWidth; };

    const LogSelection::Span selected =
        m_selection.spanInRow(row.line, row.begin, shown, line.size());
    if (selected.begin < selected.end || selected.lineBreak) {
        const qreal right = x(selected.end) + (selected.lineBreak ? m_cellWidth / 2 : 0);
        painter.fillRect(QRectF(x(selected.begin), y, right - x(selected.begin), m_rowHeight),
                         colours.brush(QPalette::Highlight));
    }

    const auto addPart = [&](qsizetype begin, qsizetype end, QPalette::ColorRole text,
                             QPalette::ColorRole back) {
        m_painter.add(QPointF(x(begin), y), bytes.sliced(begin - row.begin, end - begin),
                      colours.color(text), colours.color(back));
    };
    addPart(row.begin, selected.begin, QPalette::Text, QPalette::Base);
    addPart(selected.begin, selected.end, QPalette::HighlightedText, QPalette::Highlight);
    addPart(selected.end, shown, QPalette::Text, QPalette::Base);
}

LogPosition LogView::positionAt(QPoint point) const
{
    const qsizetype rows = m_layout.rowCount();
    // Where the row is on the screen, which may not have followed the log yet.
    const qsizetype index =
        m_shownTop + qsizetype(std::floor(qreal(point.y() - Margin) / m_rowHeight));
    const LogLayout::Row row = m_layout.rowAt(qBound<qsizetype>(0, index, rows - 1));
    const qsizetype column = row.begin + qRound(qreal(point.x() - Margin) / m_cellWidth);
    return {row.line, qBound(row.begin, column, row.end)};
}

QRectF LogView::cellRect(LogPosition position) const
{
    const qsizetype row = m_layout.rowOf(position.line, position.column);
    const qsizetype begin = m_layout.rowAt(row).begin;
    return QRectF(Margin + (position.column - begin) * m_cellWidth,
                  Margin + qreal(row - m_shownTop) * m_rowHeight, m_cellWidth, m_rowHeight);
}

QRect LogView::caretRect() const
{
    const QRectF cell = cellRect(m_shownCaret);
    return QRect(qFloor(cell.left()), qFloor(cell.top()), CaretWidth, m_rowHeight);
}

LogPosition LogView::caret() const
{
    if (hasSelection())
        return m_selection.cursor();
    const qsizetype last = m_store.lineCount() - 1;
    return {last, m_store.line(last).size()};
}

void LogView::setCaretShown(bool on)
{
    if (m_caretOn == on)
        return;
    m_caretOn = on;
    viewport()->update(caretRect());
}

void LogView::scrollTo(LogPosition position)
{
    const qsizetype row = m_layout.rowOf(position.line, position.column);
    if (row < topRow() || row >= topRow() + visibleRows())
        verticalScrollBar()->setValue(int(qMin<qsizetype>(row, INT_MAX)));
}

void LogView::setSelection(LogPosition anchor, LogPosition cursor)
{
    if (anchor == m_selection.anchor() && cursor == m_selection.cursor())
        return;
    m_selection.select(anchor, cursor);
    repaintAll();
    if (!QAccessible::isActive())
        return;
    const int start =
        int(qMin<qsizetype>(LogText::offsetOf(m_store, m_selection.start()), INT_MAX));
    const int end = int(qMin<qsizetype>(LogText::offsetOf(m_store, m_selection.end()), INT_MAX));
    QAccessibleTextSelectionEvent selection(this, hasSelection() ? start : -1,
                                            hasSelection() ? end : -1);
    const int at = int(qMin<qsizetype>(LogText::offsetOf(m_store, caret()), INT_MAX));
    selection.setCursorPosition(at);
    QAccessible::updateAccessibility(&selection);
    QAccessibleTextCursorEvent moved(this, at);
    QAccessible::updateAccessibility(&moved);
}

QString LogView::selectedText() const
{
    return m_selection.copiedText(m_store);
}

void LogView::selectAll()
{
    const qsizetype last = m_store.lineCount() - 1;
    setSelection({}, {last, m_store.line(last).size()});
}

void LogView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

void LogView::selectionToClipboard() const
{
    // X11's primary selection, for pasting with the middle button.
    QClipboard *clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void LogView::typed(char byte)
{
    if (onKeyPress) {
        char key = byte;
        onKeyPress(key);
    }
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    bool sent = false;
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        if (const std::optional<char> byte = keyPressChar(*event); byte && onKeyPress) {
            typed(*byte);
            sent = true;
        }
    }
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    // Terminals copy with Ctrl+Shift+C, as Ctrl+C is theirs to send.
    const bool terminalCopy = event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                              event->key() == Qt::Key_C;
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy) || terminalCopy ||
               (ctrl && event->key() == Qt::Key_Insert)) {
        copy();
    } else if (ctrl && event->key() == Qt::Key_Home) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (ctrl && event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        if (!sent)
            return;
    }
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const LogPosition at = positionAt(event->position().toPoint());
    m_selecting = true;
    m_lastMousePos = event->position().toPoint();
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_selection.anchor() : at, at);
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    dragTo(event->position().toPoint());
    const int y = event->position().toPoint().y();
    if (y < 0 || y >= viewport()->height())
        m_dragScroll.start(DragScrollInterval, this);
    else
        m_dragScroll.stop();
}

void LogView::dragTo(QPoint point)
{
    m_lastMousePos = point;
    setSelection(m_selection.anchor(), positionAt(point));
}

void LogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_selecting = false;
    m_dragScroll.stop();
    selectionToClipboard();
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const LogPosition at = positionAt(event->position().toPoint());
    const LogSelection::Word word = LogSelection::wordAt(m_store.line(at.line).view(), at.column);
    m_selecting = true;
    setSelection({at.line, word.begin}, {at.line, word.end});
}

void LogView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_presentTimer.timerId()) {
        present();
        return;
    }
    if (event->timerId() == m_caretBlink.timerId()) {
        setCaretShown(!m_caretOn);
        return;
    }
    if (event->timerId() != m_dragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    const QAbstractSlider::SliderAction step = m_lastMousePos.y() < 0
                                                   ? QAbstractSlider::SliderSingleStepSub
                                                   : QAbstractSlider::SliderSingleStepAdd;
    verticalScrollBar()->triggerAction(step);
    dragTo(m_lastMousePos);
}

void LogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // In the window's own language, as its other texts are.
    QAction *copyAction = menu.addAction(QStringLiteral("&Копировать"), this, &LogView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction *selectAllAction =
        menu.addAction(QStringLiteral("Выделить всё"), this, &LogView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(m_store.byteCount() > 0 || m_store.lineCount() > 1);
    menu.exec(event->globalPos());
}

void LogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret shows where the keys go; it blinks as the desktop's text fields do.
    m_shownCaret = caret();
    setCaretShown(true);
    if (const int flash = QApplication::cursorFlashTime(); flash > 0)
        m_caretBlink.start(flash / 2, this);
}

void LogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_caretBlink.stop();
    setCaretShown(false);
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
    case Qt::ImHints:
        // What is typed goes to the device as it is: no words guessed, no capitals added.
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LogView::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed characters go to the device, each as a typed key; the pre-edit text is
    // still being composed.
    for (const QChar ch : event->commitString()) {
        if (const std::optional<char> byte = typedChar(ch))
            typed(*byte);
    }
    event->accept();
}
