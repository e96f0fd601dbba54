// SPDX-License-Identifier: MIT
// Whether every place the log view keeps into its log lies inside the log as it is now: the
// caret, the caret the last frame drew, both ends of the selection, the row at the top of the
// scroll bar and of the screen. A place past the log's end is read on the next paint or key.
#pragma once

#include "logview/logview.h"
#include "logview/logview_p.h"

#include <QScrollBar>
#include <string>

namespace ViewPositions {

// Empty when every kept place lies in the log, else which does not, and where it is.
inline std::string misplaced(const LogView &view)
{
    const LogViewPrivate &d = LogViewPrivate::of(view);
    const LogStore &store = d.store();
    const auto outside = [&](LogPosition at) {
        return at.line < 0 || at.line >= store.lineCount() || at.column < 0 ||
               at.column > store.line(at.line).size();
    };
    const auto where = [](const char *name, LogPosition at) {
        return std::string(name) + " at line " + std::to_string(at.line) + ", column " +
               std::to_string(at.column);
    };
    const std::string lines = " of " + std::to_string(store.lineCount()) + " lines";
    const struct
    {
        const char *name;
        LogPosition at;
    } kept[] = {{"the caret", d.caret()},
                {"the caret drawn", d.shownCaret()},
                {"the selection's anchor", d.selection().anchor()},
                {"the selection's cursor", d.selection().cursor()}};
    for (const auto &place : kept) {
        if (outside(place.at))
            return where(place.name, place.at) + lines;
    }
    const qsizetype rows = d.layout().rowCount();
    const qsizetype lastTop = qMax<qsizetype>(0, rows - d.visibleRows());
    const int top = view.verticalScrollBar()->value();
    if (top < 0 || top > lastTop || view.verticalScrollBar()->maximum() != lastTop)
        return "the scroll bar at " + std::to_string(top) + " of " +
               std::to_string(view.verticalScrollBar()->maximum()) + ", the last top row " +
               std::to_string(lastTop);
    if (d.shownTop() < 0 || d.shownTop() >= rows)
        return "the screen's top row " + std::to_string(d.shownTop()) + " of " +
               std::to_string(rows) + " rows";
    return {};
}

} // namespace ViewPositions
