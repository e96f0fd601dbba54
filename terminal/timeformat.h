// SPDX-License-Identifier: MIT
// The user's long time format, as the separator lines show the time of day.
#pragma once

#include <QLocale>
#include <QString>

struct LongTimeFormat
{
    bool leadingZero = false;
    QChar separator = u':';
    bool twelveHour = true;
    bool markerBefore = false;
    QString am = QStringLiteral("am");
    QString pm = QStringLiteral("pm");

    // The format the locale gives; a setting it does not give keeps its fallback above.
    static LongTimeFormat fromLocale(const QLocale &locale);
    // The same from a Qt time format string (h/hh/H/HH hours, AP/ap/A/a marker) and the
    // marker texts.
    static LongTimeFormat fromFormat(QStringView qtFormat, const QString &am, const QString &pm);

    // The time of day, hour 0 to 23, in this format.
    QString format(int hour, int minute, int second) const;
};
