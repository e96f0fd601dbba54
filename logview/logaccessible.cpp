// SPDX-License-Identifier: MIT
#include "logview/logaccessible.h"

#include "logview/logview.h"
#include "logview/logview_p.h"
#include "platform/accessiblefactory.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>

// Answers assistive technology by translating offsets: inLog() turns an offset in the window into
// one in the log, LogText::positionOf() turns that into a line and column, and results return
// through LogText::offsetOf() and inWindow(). No state is kept here; window, caret, selection and
// store are read from the view's private part at each call, so an offset holds only while the
// window stays put. The queries by character, word, sentence or line find their range with
// unitAt(), in log offsets, and convert it last, in unitText().
LogViewAccessible::LogViewAccessible(LogView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

void LogViewAccessible::install()
{
    installAccessibleFactory<LogView, LogViewAccessible>();
}

LogViewPrivate &LogViewAccessible::d() const
{
    return LogViewPrivate::of(*view());
}

LogView *LogViewAccessible::view() const
{
    // The cast holds because the constructor accepts nothing but a LogView.
    return static_cast<LogView *>(widget());
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The role given to the base class is EditableText, so this flag is what tells a reader that
    // the text cannot be changed.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void *LogViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // With two base classes, the text interface lies at another address than the object's first
    // base. The cast must come before the conversion to void *, as the caller turns the pointer
    // straight back into a QAccessibleTextInterface.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void LogViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    const LogStore &store = d().store();
    *startOffset = inWindow(LogText::offsetOf(store, d().selection().start()));
    *endOffset = inWindow(LogText::offsetOf(store, d().selection().end()));
}

int LogViewAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void LogViewAccessible::addSelection(int startOffset, int endOffset)
{
    // The view has one selection: a new one takes the old one's place.
    setSelection(0, startOffset, endOffset);
}

void LogViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    // Both ends at the caret leave nothing selected.
    const LogPosition end = d().caret();
    d().setSelection(end, end);
}

void LogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const LogStore &store = d().store();
    d().setSelection(LogText::positionOf(store, inLog(startOffset)),
                     LogText::positionOf(store, inLog(endOffset)));
}

int LogViewAccessible::cursorPosition() const
{
    return inWindow(d().accessibleCaret());
}

void LogViewAccessible::setCursorPosition(int position)
{
    // The screen reader's caret goes there, and any selection goes.
    const LogPosition at = LogText::positionOf(d().store(), inLog(position));
    d().setSelection(at, at);
    d().speech().placeCaret(LogText::offsetOf(d().store(), at));
    // Put on the window's edge, as say all leaves it, the caret takes the window along; the
    // screen reader hears where it is then.
    if (d().placeTextWindow())
        d().tellCaret(d().accessibleCaret());
}

QString LogViewAccessible::text(int startOffset, int endOffset) const
{
    // A negative endOffset means up to the window's end, which is a log offset already and must
    // not go through inLog(). With a window of [1000, 1500), text(20, -1) reads from 1020 to 1500.
    const LogTextWindow::Range window = d().textWindow().range();
    return LogText::text(d().store(), inLog(startOffset),
                         endOffset < 0 ? window.end : inLog(endOffset));
}

int LogViewAccessible::characterCount() const
{
    return int(d().textWindow().range().size());
}

qsizetype LogViewAccessible::inLog(int offset) const
{
    return d().textWindow().toLog(offset);
}

int LogViewAccessible::inWindow(qsizetype offset) const
{
    return int(d().textWindow().fromLog(offset));
}

// Takes and returns log offsets; the unit is half-open and cut to the window, so a word or line
// that crosses the window's edge comes back shortened.
LogViewAccessible::Unit LogViewAccessible::unitAt(qsizetype offset,
                                                  QAccessible::TextBoundaryType type) const
{
    const LogStore &store = d().store();
    const LogTextWindow::Range window = d().textWindow().range();
    offset = qBound(window.begin, offset, window.end);
    if (type == QAccessible::NoBoundary)
        return {window.begin, window.end};
    // At the window's end no character follows, and the unit is empty.
    if (type == QAccessible::CharBoundary)
        return {offset, qMin(offset + 1, window.end)};
    // Words and sentences at the end of the window are those that end there.
    if (offset == window.end && window.size() > 0 && type != QAccessible::LineBoundary &&
        type != QAccessible::ParagraphBoundary)
        --offset;
    // Lines were not stepped back above: at the end of a log whose last line is empty, the unit is
    // that empty line, not the one before.
    const LogPosition at = LogText::positionOf(store, offset);
    const bool lastLine = at.line == store.lineCount() - 1;
    // Offset 1025 at column 5 of a line of 12 characters gives [1020, 1033), the line break
    // included; the log's last line has no break and would end at 1032. A window beginning at 1022
    // moves the start there.
    const qsizetype lineBegin = qMax(window.begin, offset - at.column);
    const qsizetype lineEnd =
        qMin(window.end, offset - at.column + store.line(at.line).size() + (lastLine ? 0 : 1));
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
        return {lineBegin, lineEnd};

    // Neither words nor sentences reach past a line break: the line is enough to look at.
    const QString line = LogText::text(store, lineBegin, lineEnd);
    QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                 : QTextBoundaryFinder::Sentence,
                               line);
    // The finder counts from the start of the line's visible part, not of the log.
    finder.setPosition(offset - lineBegin);
    // An offset on a boundary begins its own unit; stepping back from there would give the unit
    // before. In "ab cd", offsets 3 and 4 both give [3, 5), and the space at 2 is a unit by
    // itself.
    const qsizetype begin = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    finder.setPosition(begin);
    const qsizetype end = finder.toNextBoundary();
    // The finder answers -1 where it has no boundary, as in an empty text; the ends of the line
    // then serve instead.
    return {lineBegin + qMax<qsizetype>(0, begin), lineBegin + (end < 0 ? line.size() : end)};
}

QString LogViewAccessible::unitText(Unit unit, int *startOffset, int *endOffset) const
{
    *startOffset = inWindow(unit.begin);
    *endOffset = inWindow(unit.end);
    return LogText::text(d().store(), unit.begin, unit.end);
}

QString LogViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int *startOffset, int *endOffset) const
{
    return unitText(unitAt(inLog(offset), boundaryType), startOffset, endOffset);
}

QString LogViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    const qsizetype begin = d().textWindow().range().begin;
    const Unit at = unitAt(inLog(offset), boundaryType);
    // Without this, the offset before the first unit would be clamped back into the window and the
    // first unit returned as its own predecessor.
    if (at.begin == begin || boundaryType == QAccessible::NoBoundary)
        return unitText({begin, begin}, startOffset, endOffset);
    return unitText(unitAt(at.begin - 1, boundaryType), startOffset, endOffset);
}

QString LogViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    const qsizetype end = d().textWindow().range().end;
    const Unit at = unitAt(inLog(offset), boundaryType);
    // An end is exclusive, so at.end is where the next unit starts. At the window's end there is
    // none, and unitAt() would step back and give the last word again.
    if (at.end >= end || boundaryType == QAccessible::NoBoundary)
        return unitText({end, end}, startOffset, endOffset);
    return unitText(unitAt(at.end, boundaryType), startOffset, endOffset);
}

QRect LogViewAccessible::characterRect(int offset) const
{
    const QRectF cell = d().cellRect(LogText::positionOf(d().store(), inLog(offset)));
    // A cell may have fractional edges; this is the smallest rectangle of whole pixels that covers
    // it.
    const QRect local = cell.toAlignedRect();
    return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int LogViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(local))
        return -1;
    const qsizetype at = LogText::offsetOf(d().store(), d().positionAt(local));
    const LogTextWindow::Range window = d().textWindow().range();
    // The window's end itself is accepted, being the place after the last character; a log offset
    // beyond either end has no number in the window.
    return at < window.begin || at > window.end ? -1 : inWindow(at);
}

void LogViewAccessible::scrollToSubstring(int startIndex, int)
{
    d().scrollTo(LogText::positionOf(d().store(), inLog(startIndex)));
}

// The range is the whole window whatever the offset, so a reader going from run to run is done
// after one call.
QString LogViewAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    // One font and one colour throughout: no attributes of its own anywhere.
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
