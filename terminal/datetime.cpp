// SPDX-License-Identifier: MIT
#include "terminal/datetime.h"

#include <QDateTime>

TDateTime Now()
{
    // Day 0 of the count is 1899-12-30.
    static const QDate epoch(1899, 12, 30);
    const QDateTime now = QDateTime::currentDateTime();
    return epoch.daysTo(now.date()) + now.time().msecsSinceStartOfDay() / MSecsPerDay;
}
