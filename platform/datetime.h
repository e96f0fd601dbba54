// SPDX-License-Identifier: MIT
// Date-time values as the log counts them: days as a double, the time of day the fraction.
#pragma once

#include <QtGlobal>

using TDateTime = double;

constexpr qint64 WholeMSecsPerDay = 86'400'000;
constexpr double MSecsPerDay = WholeMSecsPerDay;
// Days from day 0 of the count, 1899-12-30, to 1970-01-01.
constexpr qint64 UnixEpochDay = 25569;

// The milliseconds since midnight of a count of milliseconds from a midnight, before it too.
constexpr qint64 msecsOfDay(qint64 msecs)
{
    return (msecs % WholeMSecsPerDay + WholeMSecsPerDay) % WholeMSecsPerDay;
}

// The local date and time, to the millisecond.
TDateTime now();
