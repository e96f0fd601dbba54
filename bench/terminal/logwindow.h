// SPDX-License-Identifier: MIT
// The log view where the program's window shows it, shown: the log font, word wrap, 433 x 322
// below the tool bar of a window of 433 x 370.
#pragma once

#include "logview/logfont.h"
#include "logview/logview.h"

#include <QApplication>

inline void showAsInTheWindow(QWidget &window, LogView &view)
{
    window.resize(433, 370);
    view.setFont(logFont());
    view.setWordWrap(true);
    view.setGeometry(0, 29, 433, 322);
    window.show();
    QApplication::processEvents();
}
