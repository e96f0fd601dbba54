// SPDX-License-Identifier: MIT
// What assistive technology sees of the log view: a read-only, multi-line text whose text is
// the window of the log around the view and the caret (LogTextWindow) as a copy gives it, in
// offsets from the window's start, with the caret, the user's selection and the text around an
// offset by character, word, sentence and line, as Qt offers for its own text views. The
// view tells it of new text once a frame, and of a cleared log, a new selection and a caret
// the user moved, only while something listens.
#pragma once

#include "logview/logtext.h"

#include <QAccessibleWidget>

class LogView;
class LogViewPrivate;

class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LogViewAccessible(LogView *view);

    // Makes Qt give every LogView this interface; the first call installs it.
    static void install();

    QAccessible::State state() const override;
    using QAccessibleWidget::text;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface, in characters of the copied text from the window's start.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    struct Unit
    {
        qsizetype begin;
        qsizetype end;
    };
    LogView *view() const;
    LogViewPrivate &d() const;
    // An offset into the window as one into the log, and back.
    qsizetype inLog(int offset) const;
    int inWindow(qsizetype offset) const;
    // The character, word, sentence or line (with its line break) that holds offset.
    Unit unitAt(qsizetype offset, QAccessible::TextBoundaryType type) const;
    QString unitText(Unit unit, int *startOffset, int *endOffset) const;
};
