// SPDX-License-Identifier: MIT
#include "logview/logview.h"

#include "logview/keychar.h"
#include "logview/logaccessible.h"
#include "logview/logscrollbar.h"
#include "logview/logsearch.h"
#include "logview/logshortcuts.h"
#include "logview/logview_p.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// Pixels between the frame and the text.
constexpr int Margin = 2;
constexpr int CaretWidth = 1;
// Behind the matches of a find: a deeper yellow than the log's own.
constexpr QRgb FoundColour = qRgb(255, 200, 90);

int clampedInt(qsizetype value)
{
    return int(qMin<qsizetype>(value, INT_MAX));
}

} // namespace

LogViewPrivate::LogViewPrivate(LogView &view, std::shared_ptr<LogDocument> document,
                               bool holdsPlace)
    : m_view(view), m_document(std::move(document)), m_holdsPlace(holdsPlace), m_drag(view),
      m_pacer(view), m_paste([&view](char key) { emit view.keyTyped(key); }),
      m_save(view, m_document->snapshotSource())
{
    m_document->attach(*this);
}

LogViewPrivate::~LogViewPrivate()
{
    // A copy still being made when the view closes may take this long, so that a short one
    // reaches a clipboard manager at exit; a huge one is given up rather than hold the exit.
    constexpr std::chrono::milliseconds CopyGrace{2000};
    const auto until = std::chrono::steady_clock::now() + CopyGrace;
    for (const std::weak_ptr<LogCopy> &copy : m_copies) {
        if (const std::shared_ptr<LogCopy> made = copy.lock())
            made->finish(until);
    }
    m_document->detach(*this);
}

LogView::LogView(QWidget *parent) : LogView(std::make_shared<LogDocument>(), parent, false) {}

LogView::LogView(std::shared_ptr<LogDocument> document, QWidget *parent)
    : LogView(std::move(document), parent, true)
{
}

LogView::LogView(std::shared_ptr<LogDocument> document, QWidget *parent, bool holdsPlace)
    : QAbstractScrollArea(parent),
      m_d(std::make_unique<LogViewPrivate>(*this, std::move(document), holdsPlace))
{
    setVerticalScrollBar(new LogScrollBar(this));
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
    m_d->updateMetrics();
    // A second view finds the log full: its first size lays it out, in slices where it is
    // long, not this one's too.
    if (!holdsPlace)
        m_d->updateColumns();
}

LogView::~LogView() = default;

std::shared_ptr<LogDocument> LogView::document() const
{
    return m_d->m_document;
}

bool LogView::holdsPlace() const
{
    return m_d->m_holdsPlace;
}

LogScrollBar &LogViewPrivate::scrollBar() const
{
    return *static_cast<LogScrollBar *>(m_view.verticalScrollBar());
}

void LogView::AddLine(QByteArrayView line)
{
    // A line the views cannot hold is dropped: adding a line reports no failure.
    m_d->m_document->addLine(line);
    ScrollToEnd();
}

bool LogView::AppendText(QByteArrayView text)
{
    return m_d->m_document->appendText(text);
}

void LogView::ScrollToEnd()
{
    if (m_d->m_document->inBatch()) {
        m_d->m_scrollToEndInBatch = true;
        return;
    }
    m_d->m_following = true;
    {
        LogScrollBar &bar = m_d->scrollBar();
        const LogScrollBar::DeferredChecks deferred(bar);
        bar.setValue(bar.maximum());
    }
    m_d->m_following = false;
}

LogView::Batch::Batch(LogView &view) : m_view(view)
{
    m_view.m_d->m_document->beginBatch();
}

LogView::Batch::~Batch()
{
    m_view.m_d->m_document->endBatch();
}

bool LogViewPrivate::reserve(qsizetype bytes)
{
    return m_layout.reserve(bytes);
}

void LogViewPrivate::batchEnded()
{
    if (std::exchange(m_grownInBatch, false)) {
        growScrollBar();
        m_pacer.schedule();
    }
    if (std::exchange(m_scrollToEndInBatch, false))
        m_view.ScrollToEnd();
}

void LogView::Clear()
{
    m_d->m_document->clear();
}

void LogViewPrivate::clearing()
{
    const LogTextWindow::Range gone = m_textWindow.clear();
    if (m_textWindowPlaced && gone.size() > 0 && QAccessible::isActive()) {
        QAccessibleTextRemoveEvent removed(&m_view, 0,
                                           LogText::text(m_store, gone.begin, gone.end));
        QAccessible::updateAccessibility(&removed);
    }
    m_announced = 0;
    if (m_speech)
        m_speech->cleared();
    m_selectedWhenCleared = !m_selection.isEmpty();
}

void LogViewPrivate::emptied()
{
    m_layingOut.stop();
    m_layout.reset();
    // A drag goes on from the start of the empty log; the reading caret is the speech's own.
    m_selection.select({}, {});
    m_shownCaret = {};
    m_shownTop = 0;
    m_changedFrom = NoRow;
    if (m_canvas)
        m_canvas->invalidate();
}

void LogViewPrivate::cleared()
{
    // Only now may the scroll bar's signals paint: everything they reach lies in the log.
    updateScrollBar();
    m_view.verticalScrollBar()->setValue(0);
    repaintAll();
    if (std::exchange(m_selectedWhenCleared, false))
        selectionMoved(true);
}

QByteArray LogView::text() const
{
    return m_d->m_store.text();
}

qsizetype LogView::lineCount() const
{
    const qsizetype lines = m_d->m_store.lineCount();
    return m_d->m_store.line(lines - 1).isEmpty() ? lines - 1 : lines;
}

void LogView::setWordWrap(bool on)
{
    m_d->relayout([&] { m_d->m_layout.setWordWrap(on); });
}

bool LogView::wordWrap() const
{
    return m_d->m_layout.wordWrap();
}

qsizetype LogViewPrivate::topRow() const
{
    return m_view.verticalScrollBar()->value();
}

int LogViewPrivate::visibleRows() const
{
    return qMax(1, (m_view.viewport()->height() - Margin) / m_painter.metrics().height);
}

void LogViewPrivate::grown()
{
    // The slices lay the new text out with the rest.
    if (layingOut())
        return;
    // Rows before the old last row stay as they were; only the rest is drawn again.
    m_changedFrom = qMin(m_changedFrom, qMax<qsizetype>(0, m_layout.rowCount() - 1));
    m_layout.update();
    // A view that holds its place follows the log while it shows the end, as before the text
    // came; the range grows only after this.
    const bool follow = m_holdsPlace && topRow() == scrollBar().maximum();
    if (m_document->inBatch()) {
        m_grownInBatch = true;
        m_scrollToEndInBatch = m_scrollToEndInBatch || follow;
        return;
    }
    growScrollBar();
    m_pacer.schedule();
    if (follow)
        m_view.ScrollToEnd();
}

void LogViewPrivate::growScrollBar()
{
    // The range only grows here, so the value stays. The scroll area's show-or-hide check,
    // queued for every range change, has nothing to do with fixed scroll bar policies, and
    // would cost every block a posted event and a wake-up of the event loop.
    const QSignalBlocker blocker(scrollBar());
    const LogScrollBar::DeferredChecks deferred(scrollBar());
    updateScrollBar();
}

void LogView::scrollContentsBy(int, int)
{
    // Scrolling by the user shows at once; following the log waits for the frame.
    if (m_d->m_following)
        m_d->m_pacer.schedule();
    else
        m_d->present();
}

void LogViewPrivate::present()
{
    scrollBar().check();
    const qsizetype top = topRow();
    const qsizetype shift = top - m_shownTop;
    const int rows = visibleRows();
    if (qAbs(shift) > rows) {
        repaintAll();
        return;
    }
    m_pacer.presented();
    chooseHowToScroll();
    QWidget &viewport = *m_view.viewport();
    const int width = viewport.width();
    const int height = viewport.height();
    const int rowHeight = m_painter.metrics().height;
    // Move what is drawn already; only the rows that come into view are drawn anew, and
    // those whose text has changed. Where the backing store cannot move them, the view's own
    // picture is moved, and all of it copied out.
    if (shift != 0 && m_canvas) {
        m_canvas->scroll(int(shift));
        viewport.update(0, Margin, width, height - Margin);
    } else if (shift != 0) {
        viewport.scroll(0, int(-shift) * rowHeight, QRect(0, Margin, width, height - Margin));
    }
    m_shownTop = top;
    const qsizetype changed = m_changedFrom - top;
    m_changedFrom = NoRow;
    if (changed <= rows) {
        const int from = int(qMax<qsizetype>(0, changed));
        if (m_canvas)
            m_canvas->invalidateFrom(from);
        const int y = Margin + from * rowHeight;
        viewport.update(0, y, width, height - y);
    }
    if (m_view.hasFocus()) {
        viewport.update(caretRect());
        m_shownCaret = caret();
        viewport.update(caretRect());
    }
    announceText();
}

void LogViewPrivate::repaintAll()
{
    scrollBar().check();
    m_pacer.presented();
    m_shownTop = topRow();
    m_changedFrom = NoRow;
    m_shownCaret = caret();
    if (m_canvas)
        m_canvas->invalidate();
    m_view.viewport()->update();
    announceText();
}

void LogViewPrivate::drawRowsAnew()
{
    if (m_canvas)
        m_canvas->invalidate();
}

void LogViewPrivate::chooseHowToScroll()
{
    if (m_scrollChosen || !m_painted)
        return;
    m_scrollChosen = true;
    QWidget &viewport = *m_view.viewport();
    if (LogCanvas::backingStoreScrolls(viewport))
        return;
    m_canvas = std::make_unique<LogCanvas>(Margin, m_painter.metrics().height);
    // The view fills its background itself, below its picture or its rows.
    viewport.setAttribute(Qt::WA_OpaquePaintEvent);
}

void LogViewPrivate::announceText()
{
    // Nothing is built while no assistive technology listens: the count alone is kept.
    const qsizetype length = LogText::length(m_store);
    const qsizetype from = std::exchange(m_announced, length);
    if (!QAccessible::isActive())
        return;
    // The caret that a screen reader reads at does not move with every frame, and no one is
    // told when it moves with the log.
    if (length > from) {
        const LogLayout::Row top = m_layout.rowAt(m_shownTop);
        speech().presented(m_store, LogText::offsetOf(m_store, LogPosition{top.line, top.begin}),
                           m_view.hasFocus());
    }
    // The view scrolled the window along: where the reader's caret is now counts anew. A log
    // that grows moves it on unheard, as it does the caret that follows it.
    if (placeTextWindow() && length <= from)
        tellCaret(accessibleCaret());
}

const LogTextWindow &LogViewPrivate::textWindow()
{
    // Nothing follows the view while no one listens: a look is placed anew.
    if (!m_textWindowPlaced || !QAccessible::isActive())
        placeTextWindow();
    return m_textWindow;
}

bool LogViewPrivate::placeTextWindow()
{
    const qsizetype top = m_layout.rowAt(m_shownTop).line;
    const qsizetype lastRow = qMin(m_layout.rowCount() - 1, m_shownTop + visibleRows() - 1);
    const qsizetype bottom = m_layout.rowAt(qMax(m_shownTop, lastRow)).line;
    const qsizetype begin = m_textWindow.range().begin;
    const std::vector<LogTextWindow::Change> changes =
        m_textWindow.place(LogTextWindow::textOf(m_store), accessibleCaret(), top, bottom);
    // Before the first placing assistive technology had nothing of the log.
    if (!std::exchange(m_textWindowPlaced, true) || !QAccessible::isActive())
        return false;
    for (const LogTextWindow::Change &change : changes) {
        const QString text = LogText::text(m_store, change.text.begin, change.text.end);
        if (change.inserted) {
            QAccessibleTextInsertEvent inserted(&m_view, int(change.position), text);
            QAccessible::updateAccessibility(&inserted);
        } else {
            QAccessibleTextRemoveEvent removed(&m_view, int(change.position), text);
            QAccessible::updateAccessibility(&removed);
        }
    }
    return m_textWindow.range().begin != begin;
}

void LogViewPrivate::tellCaret(qsizetype caret)
{
    QAccessibleTextCursorEvent moved(&m_view, int(m_textWindow.fromLog(caret)));
    QAccessible::updateAccessibility(&moved);
}

LogSpeech &LogViewPrivate::speech()
{
    if (!m_speech) {
        LogSpeech::Telling telling{[this](const QString &text) { emit m_view.announced(text); },
                                   [this](qsizetype caret) {
                                       placeTextWindow();
                                       tellCaret(caret);
                                   }};
        m_speech = std::make_unique<LogSpeech>(m_view, std::move(telling),
                                               [this] { return m_speechClock(); });
    }
    return *m_speech;
}

qsizetype LogViewPrivate::accessibleCaret()
{
    if (!m_selection.isEmpty())
        return LogText::offsetOf(m_store, m_selection.cursor());
    return speech().caretOffset(m_store);
}

void LogViewPrivate::updateMetrics()
{
    m_painter.setFont(m_view.font());
    if (m_canvas)
        m_canvas->setRowHeight(m_painter.metrics().height);
}

void LogViewPrivate::updateColumns()
{
    const int columns =
        qMax(1, int((m_view.viewport()->width() - 2 * Margin) / m_painter.metrics().width));
    relayout([&] { m_layout.setColumns(columns); });
}

void LogViewPrivate::relayout(const std::function<void()> &change)
{
    // Keep the row at the top in view, or the end when the view was at the end.
    const qsizetype top = topRow();
    const LogLayout::Row row = m_layout.rowAt(top);
    LogScrollBar &bar = scrollBar();
    const bool atEnd = top == bar.maximum();
    const bool wasLayingOut = layingOut();
    change();
    // Slices already under way lay the rest out, and the view goes back where it was before
    // them; else a first slice now.
    if (wasLayingOut)
        return;
    if (!m_layout.caughtUp()) {
        m_placeWhenLaidOut = atEnd ? std::optional<LogPosition>()
                                   : std::optional<LogPosition>({row.line, row.begin});
        m_foundWhileLayingOut = false;
        layOutSlice();
    }
    if (layingOut())
        return;
    updateScrollBar();
    bar.setValue(atEnd ? bar.maximum() : int(m_layout.rowOf(row.line, row.begin)));
    repaintAll();
}

void LogViewPrivate::layOutSlice()
{
    if (!m_layout.layOutUntil(LogLayout::Clock::now() + LayoutSlice)) {
        if (!m_layingOut.isActive()) {
            m_layingOut.start(0, &m_view);
            updateScrollBar();
            repaintAll();
        } else if (laidOutPercent() != m_shownPercent) {
            m_view.viewport()->update();
        }
        return;
    }
    const bool wasLayingOut = m_layingOut.isActive();
    m_layingOut.stop();
    m_shownPercent = -1;
    if (!wasLayingOut)
        return;
    updateScrollBar();
    LogScrollBar &bar = scrollBar();
    bar.setValue(m_placeWhenLaidOut
                     ? int(m_layout.rowOf(m_placeWhenLaidOut->line, m_placeWhenLaidOut->column))
                     : bar.maximum());
    if (m_foundWhileLayingOut)
        scrollTo(m_selection.start());
    repaintAll();
}

int LogViewPrivate::laidOutPercent() const
{
    return int(m_layout.lineCount() * 100 / m_store.lineCount());
}

void LogViewPrivate::paintLayingOut(QPainter &painter, const QPalette &colours)
{
    m_shownPercent = laidOutPercent();
    const QRect area = m_view.viewport()->rect();
    painter.fillRect(area, colours.color(QPalette::Base));
    painter.setPen(colours.color(QPalette::Text));
    painter.setFont(m_view.font());
    painter.drawText(area.adjusted(Margin, Margin, -Margin, -Margin), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Разметка лога… %1 %").arg(m_shownPercent));
}

void LogViewPrivate::updateScrollBar()
{
    const int visible = visibleRows();
    // Nothing to scroll to before the layout is made.
    const qsizetype rows = layingOut() ? 0 : m_layout.rowCount();
    const qsizetype hidden = qMax<qsizetype>(0, rows - visible);
    scrollBar().setRange(0, clampedInt(hidden));
    scrollBar().setPageStep(visible);
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_d->updateColumns();
}

void LogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_d->updateMetrics();
        m_d->updateColumns();
    }
}

void LogView::paintEvent(QPaintEvent *event)
{
    LogViewPrivate &d = *m_d;
    d.m_painted = true;
    QPainter painter(viewport());
    const int rowHeight = d.m_painter.metrics().height;
    const QRect dirty = event->rect();
    // Looking the palette up asks whether the window is active: once a paint, not for every
    // part of every row.
    const QPalette colours = palette();
    if (d.layingOut()) {
        d.paintLayingOut(painter, colours);
        return;
    }
    if (d.m_canvas) {
        d.m_canvas->paint(
            painter, *viewport(), colours, dirty,
            [&](QPainter &canvas, int first, int end) { d.drawRows(canvas, colours, first, end); });
    } else {
        const int first = qMax(0, dirty.top() - Margin) / rowHeight;
        const int end = qMax(0, dirty.bottom() - Margin) / rowHeight + 1;
        d.drawRows(painter, colours, first, end);
    }
    if (d.m_caretOn && hasFocus())
        painter.fillRect(d.caretRect(), colours.color(QPalette::Text));
}

void LogViewPrivate::drawRows(QPainter &painter, const QPalette &colours, int first, int end)
{
    const int rowHeight = m_painter.metrics().height;
    const qsizetype last = qMin<qsizetype>(m_layout.rowCount(), m_shownTop + end);
    for (qsizetype row = m_shownTop + first; row < last; ++row)
        drawRow(painter, colours, m_layout.rowAt(row),
                Margin + qreal(row - m_shownTop) * rowHeight);
    m_painter.finish(painter);
}

void LogViewPrivate::drawRow(QPainter &painter, const QPalette &colours, const LogLayout::Row &row,
                             qreal y)
{
    const CellMetrics &cell = m_painter.metrics();
    const LogLine line = m_store.line(row.line);
    // Without wrapping a row can be far wider than the view: draw only what fits.
    const qsizetype shown = qMin(row.end, row.begin + m_layout.columns() + 1);
    const QByteArrayView bytes = line.view().sliced(row.begin, shown - row.begin);
    const auto x = [&](qsizetype column) { return Margin + (column - row.begin) * cell.width; };

    if (m_found) {
        const std::vector<LogPosition> &found = m_found->matches();
        const qsizetype size = m_found->patternSize();
        const LogPosition from{row.line, qMax<qsizetype>(0, row.begin - size + 1)};
        for (auto match = std::lower_bound(found.begin(), found.end(), from);
             match != found.end() && match->line == row.line && match->column < shown; ++match) {
            const qsizetype begin = qMax(match->column, row.begin);
            const qsizetype end = qMin(match->column + size, shown);
            painter.fillRect(QRectF(x(begin), y, x(end) - x(begin), cell.height),
                             QColor(FoundColour));
        }
    }
    const LogSelection::Span selected =
        m_selection.spanInRow(row.line, row.begin, shown, line.size());
    if (selected.begin < selected.end || selected.lineBreak) {
        const qreal right = x(selected.end) + (selected.lineBreak ? cell.width / 2 : 0);
        painter.fillRect(QRectF(x(selected.begin), y, right - x(selected.begin), cell.height),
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

LogPosition LogViewPrivate::positionAt(QPoint point) const
{
    const CellMetrics &cell = m_painter.metrics();
    const qsizetype rows = m_layout.rowCount();
    // Where the row is on the screen, which may not have followed the log yet.
    const qsizetype index =
        m_shownTop + qsizetype(std::floor(qreal(point.y() - Margin) / cell.height));
    const LogLayout::Row row = m_layout.rowAt(qBound<qsizetype>(0, index, rows - 1));
    const qsizetype column = row.begin + qRound(qreal(point.x() - Margin) / cell.width);
    return {row.line, qBound(row.begin, column, row.end)};
}

QRectF LogViewPrivate::cellRect(LogPosition position) const
{
    const CellMetrics &cell = m_painter.metrics();
    const qsizetype row = m_layout.rowOf(position.line, position.column);
    const qsizetype begin = m_layout.rowAt(row).begin;
    return QRectF(Margin + (position.column - begin) * cell.width,
                  Margin + qreal(row - m_shownTop) * cell.height, cell.width, cell.height);
}

QRect LogViewPrivate::caretRect() const
{
    const QRectF cell = cellRect(m_shownCaret);
    return QRect(qFloor(cell.left()), qFloor(cell.top()), CaretWidth, m_painter.metrics().height);
}

LogPosition LogViewPrivate::caret() const
{
    if (!m_selection.isEmpty())
        return m_selection.cursor();
    const qsizetype last = m_store.lineCount() - 1;
    return {last, m_store.line(last).size()};
}

void LogViewPrivate::setCaretShown(bool on)
{
    if (m_caretOn == on)
        return;
    m_caretOn = on;
    m_view.viewport()->update(caretRect());
}

void LogViewPrivate::scrollTo(LogPosition position)
{
    const qsizetype row = m_layout.rowOf(position.line, position.column);
    if (row < topRow() || row >= topRow() + visibleRows())
        scrollBar().setValue(clampedInt(row));
}

void LogViewPrivate::setSelection(LogPosition anchor, LogPosition cursor)
{
    if (anchor == m_selection.anchor() && cursor == m_selection.cursor())
        return;
    const bool had = !m_selection.isEmpty();
    m_selection.select(anchor, cursor);
    // A click puts the screen reader's caret where it went, as a selection's end does.
    if (m_speech && m_selection.isEmpty())
        m_speech->placeCaret(LogText::offsetOf(m_store, cursor));
    repaintAll();
    selectionMoved(had);
}

void LogViewPrivate::selectionMoved(bool had)
{
    announceSelection();
    const bool has = !m_selection.isEmpty();
    if (has || had)
        emit m_view.selectionChanged();
    if (has != had)
        emit m_view.copyAvailable(has);
}

void LogViewPrivate::markFound(const LogSearch *search)
{
    m_found = search;
    drawRowsAnew();
    m_view.viewport()->update();
}

void LogViewPrivate::goTo(LogPosition begin, LogPosition end)
{
    m_foundWhileLayingOut = layingOut();
    scrollTo(begin);
    setSelection(end, begin);
    if (QAccessible::isActive())
        speech().placeCaret(LogText::offsetOf(m_store, begin));
}

void LogViewPrivate::tell(const QString &text)
{
    if (QAccessible::isActive())
        emit m_view.announced(text);
}

void LogViewPrivate::readBy(qsizetype lines)
{
    if (QAccessible::isActive())
        speech().moveCaretByLines(m_store, lines);
}

void LogViewPrivate::announceSelection()
{
    if (!QAccessible::isActive())
        return;
    placeTextWindow();
    const bool has = !m_selection.isEmpty();
    const int start = int(m_textWindow.fromLog(LogText::offsetOf(m_store, m_selection.start())));
    const int end = int(m_textWindow.fromLog(LogText::offsetOf(m_store, m_selection.end())));
    QAccessibleTextSelectionEvent selection(&m_view, has ? start : -1, has ? end : -1);
    const int at = int(m_textWindow.fromLog(accessibleCaret()));
    selection.setCursorPosition(at);
    QAccessible::updateAccessibility(&selection);
    tellCaret(accessibleCaret());
}

QString LogView::selectedText() const
{
    return m_d->m_selection.copiedText(m_d->m_store);
}

bool LogView::hasSelection() const
{
    return !m_d->m_selection.isEmpty();
}

void LogView::selectAll()
{
    const LogStore &store = m_d->m_store;
    const qsizetype last = store.lineCount() - 1;
    m_d->setSelection({}, {last, store.line(last).size()});
}

void LogView::copy() const
{
    if (hasSelection())
        m_d->offerSelection(QClipboard::Clipboard);
}

void LogViewPrivate::selectionToClipboard()
{
    // X11's primary selection, for pasting with the middle button.
    if (!m_selection.isEmpty() && QApplication::clipboard()->supportsSelection())
        offerSelection(QClipboard::Selection);
}

void LogViewPrivate::offerSelection(QClipboard::Mode mode)
{
    auto copy = std::make_shared<LogCopy>(m_document->snapshotSource(), m_selection.start(),
                                          m_selection.end());
    m_copies[mode == QClipboard::Selection] = copy;
    QApplication::clipboard()->setMimeData(new LogCopyData(std::move(copy)), mode);
}

void LogView::paste()
{
    m_d->paste(QClipboard::Clipboard);
}

void LogViewPrivate::paste(QClipboard::Mode mode)
{
    m_paste.offer(QApplication::clipboard()->text(mode), m_view);
}

void LogView::stopPaste()
{
    m_d->m_paste.stop();
}

bool LogView::isPasting() const
{
    return m_d->m_paste.running();
}

void LogView::save()
{
    m_d->m_save.ask();
}

void LogView::saveTo(const QString &fileName, SaveForm form)
{
    m_d->m_save.start(fileName, form);
}

bool LogView::isSaving() const
{
    return m_d->m_save.running();
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    LogViewPrivate &d = *m_d;
    // The terminal's own keys send nothing to the device.
    switch (LogShortcuts::commandOf(*event)) {
    case LogShortcuts::Command::Copy:
        copy();
        event->accept();
        return;
    case LogShortcuts::Command::Paste:
        // What is typed in a review goes nowhere, and so does a paste.
        if (!holdsPlace())
            paste();
        event->accept();
        return;
    case LogShortcuts::Command::Save:
        save();
        event->accept();
        return;
    case LogShortcuts::Command::Find:
        emit reviewRequested(true);
        event->accept();
        return;
    case LogShortcuts::Command::None:
        break;
    }
    if (d.m_paste.running() && event->matches(QKeySequence::Cancel)) {
        stopPaste();
        event->accept();
        return;
    }
    bool sent = false;
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        if (const std::optional<char> byte = keyPressChar(*event)) {
            emit keyTyped(*byte);
            sent = true;
        }
    }
    // Ctrl+A and Ctrl+C have sent their control codes above all the same.
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        d.readBy(-d.m_store.lineCount());
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        d.readBy(d.m_store.lineCount());
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        if (event->matches(QKeySequence::MoveToPreviousLine))
            d.readBy(-1);
        else if (event->matches(QKeySequence::MoveToNextLine))
            d.readBy(1);
        QAbstractScrollArea::keyPressEvent(event);
        if (!sent)
            return;
    }
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent *event)
{
    // The middle button pastes X11's primary selection, where the platform has one.
    if (event->button() == Qt::MiddleButton && !holdsPlace() &&
        QApplication::clipboard()->supportsSelection())
        m_d->paste(QClipboard::Selection);
    if (event->button() != Qt::LeftButton)
        return;
    LogViewPrivate &d = *m_d;
    const LogPosition at = d.positionAt(event->position().toPoint());
    d.m_selecting = true;
    d.setSelection(event->modifiers() & Qt::ShiftModifier ? d.m_selection.anchor() : at, at);
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_d->m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    m_d->dragTo(point);
    m_d->m_drag.moved(point, viewport()->height());
}

void LogViewPrivate::dragTo(QPoint point)
{
    setSelection(m_selection.anchor(), positionAt(point));
}

void LogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_d->m_selecting = false;
    m_d->m_drag.stop();
    m_d->selectionToClipboard();
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    LogViewPrivate &d = *m_d;
    const LogPosition at = d.positionAt(event->position().toPoint());
    const LogSelection::Word word = LogSelection::wordAt(d.m_store.line(at.line).view(), at.column);
    d.m_selecting = true;
    d.setSelection({at.line, word.begin}, {at.line, word.end});
}

void LogView::timerEvent(QTimerEvent *event)
{
    LogViewPrivate &d = *m_d;
    if (d.m_pacer.isDue(*event)) {
        d.present();
    } else if (event->timerId() == d.m_layingOut.timerId()) {
        d.layOutSlice();
    } else if (event->timerId() == d.m_caretBlink.timerId()) {
        d.setCaretShown(!d.m_caretOn);
    } else if (d.m_drag.isDue(*event)) {
        verticalScrollBar()->triggerAction(d.m_drag.step());
        d.dragTo(d.m_drag.point());
    } else if (d.m_speech && d.m_speech->isDue(*event)) {
        d.m_speech->announceDue();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // In the window's own language, as its other texts are. The keys shown are the
    // terminal's, which send nothing to the device.
    QAction *copyAction = menu.addAction(QStringLiteral("&Копировать"), this, &LogView::copy);
    copyAction->setShortcut(LogShortcuts::Copy);
    copyAction->setEnabled(hasSelection());
    // A menu shows one key of an action: both of the paste's are named in its text.
    QAction *pasteAction =
        menu.addAction(QStringLiteral("&Вставить\t%1, %2")
                           .arg(LogShortcuts::Paste.toString(QKeySequence::NativeText),
                                LogShortcuts::PasteToo.toString(QKeySequence::NativeText)),
                       this, &LogView::paste);
    // The first, for assistive technology, which names an item's key apart from its text.
    pasteAction->setShortcut(LogShortcuts::Paste);
    // A copy of ours always holds text, which need not be made to tell.
    const QClipboard *clipboard = QApplication::clipboard();
    pasteAction->setEnabled(qobject_cast<const LogCopyData *>(clipboard->mimeData()) ||
                            !clipboard->text().isEmpty());
    // What is typed in a review goes nowhere.
    pasteAction->setVisible(!holdsPlace());
    menu.addSeparator();
    QAction *selectAllAction =
        menu.addAction(QStringLiteral("Выделить всё"), this, &LogView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(m_d->m_store.byteCount() > 0 || m_d->m_store.lineCount() > 1);
    QAction *saveAction = menu.addAction(QStringLiteral("&Сохранить лог…"), this, &LogView::save);
    saveAction->setShortcut(LogShortcuts::Save);
    menu.addSeparator();
    if (holdsPlace())
        menu.addAction(QStringLiteral("&Найти…"), this, [this] { emit reviewRequested(true); })
            ->setShortcut(LogShortcuts::Find);
    else
        menu.addAction(QStringLiteral("&Просмотр лога"), this,
                       [this] { emit reviewRequested(false); });
    menu.exec(event->globalPos());
}

void LogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret shows where the keys go; it blinks as the desktop's text fields do.
    m_d->m_shownCaret = m_d->caret();
    m_d->setCaretShown(true);
    if (QAccessible::isActive())
        m_d->speech().focused(m_d->m_store, accessibleName());
    if (const int flash = QApplication::cursorFlashTime(); flash > 0)
        m_d->m_caretBlink.start(flash / 2, this);
}

void LogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_d->m_caretBlink.stop();
    m_d->setCaretShown(false);
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return m_d->caretRect().translated(viewport()->pos());
    case Qt::ImHints:
        // What is typed goes out as it is: no words guessed, no capitals added.
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LogView::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed characters go out, each as a typed key; the pre-edit text is still
    // being composed.
    for (const QChar ch : event->commitString()) {
        if (const std::optional<char> byte = typedChar(ch))
            emit keyTyped(*byte);
    }
    event->accept();
}
