// SPDX-License-Identifier: MIT
#include "logview/logshortcuts.h"

#include <QKeyEvent>

namespace LogShortcuts {

// Compares the key with all its modifiers, so one more held down makes it another sequence:
// Ctrl+Alt+Shift+C is not Copy and gives None.
Command commandOf(const QKeyEvent &event)
{
    // The keypad's Insert counts as Insert.
    const QKeySequence pressed(
        QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    if (pressed == Copy)
        return Command::Copy;
    if (pressed == Paste || pressed == PasteToo)
        return Command::Paste;
    if (pressed == Save)
        return Command::Save;
    if (pressed == Find)
        return Command::Find;
    return Command::None;
}

} // namespace LogShortcuts
