// SPDX-License-Identifier: MIT
#include "platform/datetime.h"

#include <QDateTime>

#include <limits>

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b < 0 ? 1 : 0);
}

} // namespace

TDateTime now()
{
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    // Asking for the local offset reads the time zone anew (glibc's tzset stats the zone
    // file), which cost more than the rest of a block's hand-off. Offsets change only at
    // whole seconds, so one look-up a second gives the same times, and a change of zone
    // shows within a second.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMSecs = 0;
    if (const qint64 current = floorDiv(utc, 1000); current != second) {
        second = current;
        offsetMSecs = QDateTime::fromMSecsSinceEpoch(current * 1000).offsetFromUtc() * 1000LL;
    }
    const qint64 local = utc + offsetMSecs;
    const qint64 ofDay = msecsOfDay(local);
    return UnixEpochDay + (local - ofDay) / WholeMSecsPerDay + ofDay / MSecsPerDay;
}
