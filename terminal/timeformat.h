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

    QString Format(int hour, int minute, int second) const;
};
