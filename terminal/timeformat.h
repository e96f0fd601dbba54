// SPDX-License-Identifier: MIT
// The user's long time format, as the separator lines show the time of day.
#pragma once

#include <QLocale>
#include <QString>

struct LongTimeFormat
{
    bool LeadingZero = false;
    QChar Separator = u':';
    bool TwelveHour = true;
    bool MarkerBefore = false;
    QString Am = QStringLiteral("am");
    QString Pm = QStringLiteral("pm");

    // The format the locale gives; a setting it does not give keeps its fallback above.
    static LongTimeFormat FromLocale(const QLocale &locale);
    // The same from a Qt time format string (h/hh/H/HH hours, AP/ap/A/a marker) and the
    // marker texts.
    static LongTimeFormat FromFormat(QStringView qtFormat, const QString &am, const QString &pm);

    // The time of day, hour 0 to 23, in this format.
    QString Format(int hour, int minute, int second) const;
};
