// SPDX-License-Identifier: MIT
#include "platform/datetime.h"

#include <QDateTime>

TDateTime now()
{
    // Day 0 of the count is 1899-12-30.
    static const QDate epoch(1899, 12, 30);
    const QDateTime current = QDateTime::currentDateTime();
    return epoch.daysTo(current.date()) + current.time().msecsSinceStartOfDay() / MSecsPerDay;
}
