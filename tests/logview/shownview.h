// SPDX-License-Identifier: MIT
// The log view as the window sets it up (its font, its first size), shown and focused.
#pragma once

#include "logview/logfont.h"
#include "logview/logview.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QRect>
#include <QTest>
#include <gtest/gtest.h>

// Where the cell of a column of a row on screen lies in the view's viewport.
inline QRect cellRect(const LogView &view, int column, int row)
{
    const qreal cell = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('M'));
    const int height = QFontMetrics(view.font()).height();
    return QRect(int(2 + column * cell), 2 + row * height, int(cell), height);
}

class ShownView : public testing::Test
{
protected:
    void SetUp() override
    {
        // A caret that does not blink: what is drawn then does not depend on the moment.
        QApplication::setCursorFlashTime(0);
        view.setFont(logFont());
        view.resize(433, 322);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    LogView view;
};
