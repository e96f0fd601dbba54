// SPDX-License-Identifier: MIT
#include "terminal/timeformat.h"

#include <algorithm>
#include <vector>

namespace {

// One piece of a Qt time format: a field such as "HH" or "AP", or one literal character.
struct Piece
{
    QChar letter;
    // Stays 1 for a literal, since split gives every literal character its own piece; for a field
    // it is the length of the run, so "HH" is one piece of 2.
    qsizetype length = 1;
    bool field = false;
};

// Minutes, seconds, milliseconds and the zone count as fields too, though nothing looks them up
// later: in "hhmm" the m after the hours would otherwise be taken for the separator.
bool isFieldLetter(QChar ch)
{
    return QStringView(u"hHmszaAt").contains(ch);
}

bool isHours(const Piece &piece)
{
    return piece.field && (piece.letter == u'h' || piece.letter == u'H');
}

bool isMarker(const Piece &piece)
{
    return piece.field && (piece.letter == u'a' || piece.letter == u'A');
}

// Splits a format the way Qt reads it: text in single quotes is literal ('' is a quote),
// so the letters of a quoted word are never taken for fields.
std::vector<Piece> split(QStringView format)
{
    // "h:mm AP" gives five pieces: h, the colon, mm with length 2, the space, and A with length 2
    // marked as a field.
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
            // Steps over the closing quote. When the quote is never closed, i ends one past the
            // size, which the loop's condition still stops on.
            ++i;
        } else if (isFieldLetter(ch)) {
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

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

LongTimeFormat LongTimeFormat::fromLocale(const QLocale &locale)
{
    return fromFormat(locale.timeFormat(QLocale::LongFormat), locale.amText(), locale.pmText());
}

LongTimeFormat LongTimeFormat::fromFormat(QStringView qtFormat, const QString &am,
                                          const QString &pm)
{
    LongTimeFormat result;
    if (!am.isEmpty()) {
        result.am = am;
    }
    if (!pm.isEmpty()) {
        result.pm = pm;
    }
    const std::vector<Piece> pieces = split(qtFormat);
    const auto hours = std::find_if(pieces.begin(), pieces.end(), isHours);
    // Without hours there is nothing to read the layout from: the marker texts given are kept, and
    // the other settings stay at their defaults, twelveHour being true among them.
    if (hours == pieces.end()) {
        return result;
    }
    result.leadingZero = hours->length >= 2;
    const auto afterHours = hours + 1;
    // Just the one character after the hours is taken: "HH.mm" gives a dot. A field directly after
    // them leaves the colon.
    if (afterHours != pieces.end() && !afterHours->field) {
        result.separator = afterHours->letter;
    }
    const auto marker = std::find_if(pieces.begin(), pieces.end(), isMarker);
    result.twelveHour = marker != pieces.end();
    // With no marker found, the iterator is the end, which never lies before the hours, so this is
    // false.
    result.markerBefore = marker < hours;
    return result;
}

QString LongTimeFormat::format(int hour, int minute, int second) const
{
    int shownHour = hour;
    if (twelveHour) {
        // Hours 0 and 12 both show as 12, and 13 as 1. With the default settings 0, 5, 9 gives
        // "12:05:09 am".
        shownHour = hour % 12 == 0 ? 12 : hour % 12;
    }
    const QString hours = leadingZero ? twoDigits(shownHour) : QString::number(shownHour);
    const QString time = hours + separator + twoDigits(minute) + separator + twoDigits(second);
    if (!twelveHour) {
        return time;
    }
    const QString &marker = hour < 12 ? am : pm;
    return markerBefore ? marker + u' ' + time : time + u' ' + marker;
}
