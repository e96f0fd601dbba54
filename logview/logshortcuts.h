// SPDX-License-Identifier: MIT
// The terminal's own keys in the log view. Ctrl+C and Ctrl+V are the device's, as every
// Ctrl+letter is, so the view copies, pastes, saves and finds with the keys terminals use for it,
// and those send nothing to the device.
#pragma once

#include <QKeySequence>

class QKeyEvent;

namespace LogShortcuts {

enum class Command
{
    None,
    Copy,
    Paste,
    Save,
    Find,
};

inline const QKeySequence Copy{Qt::CTRL | Qt::SHIFT | Qt::Key_C};
inline const QKeySequence Paste{Qt::CTRL | Qt::SHIFT | Qt::Key_V};
// The paste key of X11's terminals.
inline const QKeySequence PasteToo{Qt::SHIFT | Qt::Key_Insert};
inline const QKeySequence Save{Qt::CTRL | Qt::SHIFT | Qt::Key_S};
// Find, as desktop terminals have it; it opens the review with its find bar.
inline const QKeySequence Find{Qt::CTRL | Qt::SHIFT | Qt::Key_F};

// Which of the view's own commands a key press is, if any.
Command commandOf(const QKeyEvent &event);

} // namespace LogShortcuts
