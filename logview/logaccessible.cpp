// SPDX-License-Identifier: MIT
#include "logview/logaccessible.h"

#include "logview/logview.h"
#include "logview/logview_p.h"
#include "platform/accessiblefactory.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <climits>

namespace {

int clampedInt(qsizetype value)
{
    return int(qMin<qsizetype>(value, INT_MAX));
}

} // namespace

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
    return static_cast<LogView *>(widget());
}

QAccessible::State LogViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void *LogViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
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
    *startOffset = clampedInt(LogText::offsetOf(store, d().selection().start()));
    *endOffset = clampedInt(LogText::offsetOf(store, d().selection().end()));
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
    const LogPosition end = d().caret();
    d().setSelection(end, end);
}

void LogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const LogStore &store = d().store();
    d().setSelection(LogText::positionOf(store, startOffset),
                     LogText::positionOf(store, endOffset));
}

int LogViewAccessible::cursorPosition() const
{
    return clampedInt(d().accessibleCaret());
}

void LogViewAccessible::setCursorPosition(int position)
{
    // The screen reader's caret goes there, and any selection goes.
    const LogPosition at = LogText::positionOf(d().store(), position);
    d().setSelection(at, at);
    d().speech().placeCaret(LogText::offsetOf(d().store(), at));
}

QString LogViewAccessible::text(int startOffset, int endOffset) const
{
    const LogStore &store = d().store();
    if (endOffset < 0)
        endOffset = clampedInt(LogText::length(store));
    return LogText::text(store, startOffset, endOffset);
}

int LogViewAccessible::characterCount() const
{
    return clampedInt(LogText::length(d().store()));
}

LogViewAccessible::Unit LogViewAccessible::unitAt(qsizetype offset,
                                                  QAccessible::TextBoundaryType type) const
{
    const LogStore &store = d().store();
    const qsizetype length = LogText::length(store);
    offset = qBound<qsizetype>(0, offset, length);
    if (type == QAccessible::NoBoundary)
        return {0, length};
    if (type == QAccessible::CharBoundary)
        return {offset, qMin(offset + 1, length)};
    // Words and sentences at the end of the log are those that end there.
    if (offset == length && length > 0 && type != QAccessible::LineBoundary &&
        type != QAccessible::ParagraphBoundary)
        --offset;
    const LogPosition at = LogText::positionOf(store, offset);
    const qsizetype lineBegin = offset - at.column;
    const bool lastLine = at.line == store.lineCount() - 1;
    const qsizetype lineEnd = lineBegin + store.line(at.line).size() + (lastLine ? 0 : 1);
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
        return {lineBegin, lineEnd};

    // Neither words nor sentences reach past a line break: the line is enough to look at.
    const QString line = LogText::text(store, lineBegin, lineEnd);
    QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                 : QTextBoundaryFinder::Sentence,
                               line);
    finder.setPosition(offset - lineBegin);
    const qsizetype begin = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    finder.setPosition(begin);
    const qsizetype end = finder.toNextBoundary();
    return {lineBegin + qMax<qsizetype>(0, begin), lineBegin + (end < 0 ? line.size() : end)};
}

QString LogViewAccessible::unitText(Unit unit, int *startOffset, int *endOffset) const
{
    *startOffset = clampedInt(unit.begin);
    *endOffset = clampedInt(unit.end);
    return LogText::text(d().store(), unit.begin, unit.end);
}

QString LogViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int *startOffset, int *endOffset) const
{
    return unitText(unitAt(offset, boundaryType), startOffset, endOffset);
}

QString LogViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    const Unit at = unitAt(offset, boundaryType);
    if (at.begin == 0 || boundaryType == QAccessible::NoBoundary)
        return unitText({0, 0}, startOffset, endOffset);
    return unitText(unitAt(at.begin - 1, boundaryType), startOffset, endOffset);
}

QString LogViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    const qsizetype length = LogText::length(d().store());
    const Unit at = unitAt(offset, boundaryType);
    if (at.end >= length || boundaryType == QAccessible::NoBoundary)
        return unitText({length, length}, startOffset, endOffset);
    return unitText(unitAt(at.end, boundaryType), startOffset, endOffset);
}

QRect LogViewAccessible::characterRect(int offset) const
{
    const QRectF cell = d().cellRect(LogText::positionOf(d().store(), offset));
    const QRect local = cell.toAlignedRect();
    return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int LogViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return clampedInt(LogText::offsetOf(d().store(), d().positionAt(local)));
}

void LogViewAccessible::scrollToSubstring(int startIndex, int)
{
    d().scrollTo(LogText::positionOf(d().store(), startIndex));
}

QString LogViewAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    // One font and one colour throughout: no attributes of its own anywhere.
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
