// SPDX-License-Identifier: MIT
#include "terminal/timeformat.h"

#include <algorithm>
#include <vector>

namespace {

// One piece of a Qt time format: a field such as "HH" or "AP", or one literal character.
struct Piece
{
    QChar Letter;
    qsizetype Length = 1;
    bool Field = false;
};

bool IsFieldLetter(QChar ch)
{
    return QStringView(u"hHmszaAt").contains(ch);
}

bool IsHours(const Piece &piece)
{
    return piece.Field && (piece.Letter == u'h' || piece.Letter == u'H');
}

bool IsMarker(const Piece &piece)
{
    return piece.Field && (piece.Letter == u'a' || piece.Letter == u'A');
}

// Splits a format the way Qt reads it: text in single quotes is literal ('' is a quote),
// so the letters of a quoted word are never taken for fields.
std::vector<Piece> Split(QStringView format)
{
    std::vector<Piece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar ch = format[i];
        if (ch == u'\'') {
            if (i + 1 < format.size() && format[i + 1] == u'\'') {
                pieces.push_back({ch});
                i += 2;
                continue;
            }
            for (++i; i < format.size(); ++i) {
                if (format[i] != u'\'') {
                    pieces.push_back({format[i]});
                } else if (i + 1 < format.size() && format[i + 1] == u'\'') {
                    pieces.push_back({format[++i]});
                } else {
                    break;
                }
            }
            ++i;
        } else if (IsFieldLetter(ch)) {
            qsizetype end = i + 1;
            while (end < format.size() && format[end] == ch) {
                ++end;
            }
            // "AP" and "ap" are one field.
            if ((ch == u'a' || ch == u'A') && end < format.size() &&
                (format[end] == u'p' || format[end] == u'P')) {
                ++end;
            }
            pieces.push_back({ch, end - i, true});
            i = end;
        } else {
            pieces.push_back({ch});
            ++i;
        }
    }
    return pieces;
}

QString TwoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

LongTimeFormat LongTimeFormat::FromLocale(const QLocale &locale)
{
    return FromFormat(locale.timeFormat(QLocale::LongFormat), locale.amText(), locale.pmText());
}

LongTimeFormat LongTimeFormat::FromFormat(QStringView qtFormat, const QString &am,
                                          const QString &pm)
{
    LongTimeFormat result;
    if (!am.isEmpty()) {
        result.Am = am;
    }
    if (!pm.isEmpty()) {
        result.Pm = pm;
    }
    const std::vector<Piece> pieces = Split(qtFormat);
    const auto hours = std::find_if(pieces.begin(), pieces.end(), IsHours);
    if (hours == pieces.end()) {
        return result;
    }
    result.LeadingZero = hours->Length >= 2;
    const auto afterHours = hours + 1;
    if (afterHours != pieces.end() && !afterHours->Field) {
        result.Separator = afterHours->Letter;
    }
    const auto marker = std::find_if(pieces.begin(), pieces.end(), IsMarker);
    result.TwelveHour = marker != pieces.end();
    result.MarkerBefore = marker < hours;
    return result;
}

QString LongTimeFormat::Format(int hour, int minute, int second) const
{
    int shownHour = hour;
    if (TwelveHour) {
        shownHour = hour % 12 == 0 ? 12 : hour % 12;
    }
    const QString hours = LeadingZero ? TwoDigits(shownHour) : QString::number(shownHour);
    const QString time = hours + Separator + TwoDigits(minute) + Separator + TwoDigits(second);
    if (!TwelveHour) {
        return time;
    }
    const QString &marker = hour < 12 ? Am : Pm;
    return MarkerBefore ? marker + u' ' + time : time + u' ' + marker;
}
