// SPDX-License-Identifier: MIT
// The long time format as read from Qt's locale data and from hand-made format strings.
#include "terminal/timeformat.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

struct Expected
{
    bool leadingZero;
    QChar separator;
    bool twelveHour;
    bool markerBefore;
    QString am;
    QString pm;
    std::string afternoon; // 14:05:09
    std::string morning;   // 09:05:07
    std::string midnight;  // 00:00:00
};

void expectFormat(const LongTimeFormat &format, const Expected &expected)
{
    EXPECT_EQ(format.leadingZero, expected.leadingZero);
    EXPECT_EQ(format.separator, expected.separator);
    EXPECT_EQ(format.twelveHour, expected.twelveHour);
    EXPECT_EQ(format.markerBefore, expected.markerBefore);
    EXPECT_EQ(utf8(format.am), utf8(expected.am));
    EXPECT_EQ(utf8(format.pm), utf8(expected.pm));
    EXPECT_EQ(utf8(format.format(14, 5, 9)), expected.afternoon);
    EXPECT_EQ(utf8(format.format(9, 5, 7)), expected.morning);
    EXPECT_EQ(utf8(format.format(0, 0, 0)), expected.midnight);
}

struct LocaleCase
{
    const char *locale;
    Expected want;
};

void PrintTo(const LocaleCase &c, std::ostream *out)
{
    *out << c.locale;
}

class FromLocale : public ::testing::TestWithParam<LocaleCase>
{
};

TEST_P(FromLocale, ReadsQtsLocaleData)
{
    expectFormat(LongTimeFormat::fromLocale(QLocale(QString::fromLatin1(GetParam().locale))),
                 GetParam().want);
}

// Qt 6.4's long time formats: en_US "h:mm:ss AP t", de_DE and ru_RU "HH:mm:ss t", fi_FI
// "H.mm.ss t", da_DK "HH.mm.ss t", gu_IN "hh:mm:ss AP t", ko_KR "AP h시 m분 s초 t",
// zh_HK "t APh:mm:ss", eo_001 "H-'a' 'horo' 'kaj' m:ss t", fr_CA "HH 'h' mm 'min' ss 's' t".
INSTANTIATE_TEST_SUITE_P(
    Locales, FromLocale,
    ::testing::Values(
        LocaleCase{
            "en_US",
            {false, u':', true, false, "AM", "PM", "2:05:09 PM", "9:05:07 AM", "12:00:00 AM"}},
        LocaleCase{"de_DE",
                   {true, u':', false, false, "AM", "PM", "14:05:09", "09:05:07", "00:00:00"}},
        LocaleCase{"ru_RU",
                   {true, u':', false, false, "AM", "PM", "14:05:09", "09:05:07", "00:00:00"}},
        LocaleCase{"fi_FI",
                   {false, u'.', false, false, "ap.", "ip.", "14.05.09", "9.05.07", "0.00.00"}},
        LocaleCase{"da_DK",
                   {true, u'.', false, false, "AM", "PM", "14.05.09", "09.05.07", "00.00.00"}},
        LocaleCase{
            "gu_IN",
            {true, u':', true, false, "AM", "PM", "02:05:09 PM", "09:05:07 AM", "12:00:00 AM"}},
        LocaleCase{"ko_KR",
                   {false, u'시', true, true, "오전", "오후", "오후 2시05시09", "오전 9시05시07",
                    "오전 12시00시00"}},
        LocaleCase{"zh_HK",
                   {false, u':', true, true, "上午", "下午", "下午 2:05:09", "上午 9:05:07",
                    "上午 12:00:00"}},
        // The letters of quoted words are no fields: 'a' is not a marker.
        LocaleCase{"eo_001",
                   {false, u'-', false, false, "atm", "ptm", "14-05-09", "9-05-07", "0-00-00"}},
        // The first character after the hours, even a space.
        LocaleCase{"fr_CA",
                   {true, u' ', false, false, "a.m.", "p.m.", "14 05 09", "09 05 07", "00 00 00"}}),
    [](const auto &info) { return std::string(info.param.locale); });

struct FormatCase
{
    const char *name;
    const char16_t *qtFormat;
    const char16_t *am;
    const char16_t *pm;
    Expected want;
};

void PrintTo(const FormatCase &c, std::ostream *out)
{
    *out << c.name;
}

class FromFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FromFormat, KeepsTheFallbackOfWhatItCannotRead)
{
    const FormatCase &c = GetParam();
    expectFormat(LongTimeFormat::fromFormat(QStringView(c.qtFormat), QString::fromUtf16(c.am),
                                            QString::fromUtf16(c.pm)),
                 c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FromFormat,
    ::testing::Values(
        FormatCase{
            "Empty",
            u"",
            u"",
            u"",
            {false, u':', true, false, "am", "pm", "2:05:09 pm", "9:05:07 am", "12:00:00 am"}},
        FormatCase{
            "NoHours",
            u"mm:ss",
            u"AM",
            u"",
            {false, u':', true, false, "AM", "pm", "2:05:09 pm", "9:05:07 AM", "12:00:00 AM"}},
        FormatCase{"NothingAfterHours",
                   u"HH",
                   u"",
                   u"",
                   {true, u':', false, false, "am", "pm", "14:05:09", "09:05:07", "00:00:00"}},
        FormatCase{"FieldRightAfterHours",
                   u"Hmmss",
                   u"",
                   u"",
                   {false, u':', false, false, "am", "pm", "14:05:09", "9:05:07", "0:00:00"}},
        FormatCase{
            "MarkerWithoutTexts",
            u"h.mm.ss ap",
            u"",
            u"",
            {false, u'.', true, false, "am", "pm", "2.05.09 pm", "9.05.07 am", "12.00.00 am"}},
        FormatCase{"SingleLetterMarkerBefore",
                   u"A hh:mm:ss",
                   u"vorm.",
                   u"nachm.",
                   {true, u':', true, true, "vorm.", "nachm.", "nachm. 02:05:09", "vorm. 09:05:07",
                    "vorm. 12:00:00"}},
        FormatCase{"QuotedSeparator",
                   u"H'h'mm'm'",
                   u"",
                   u"",
                   {false, u'h', false, false, "am", "pm", "14h05h09", "9h05h07", "0h00h00"}},
        FormatCase{"EscapedQuoteSeparator",
                   u"HH''mm",
                   u"",
                   u"",
                   {true, u'\'', false, false, "am", "pm", "14'05'09", "09'05'07", "00'00'00"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LongTimeFormat, TwelveHourClockAroundNoon)
{
    const LongTimeFormat format; // the fallbacks: 12-hour, marker after
    EXPECT_EQ(utf8(format.format(11, 59, 59)), "11:59:59 am");
    EXPECT_EQ(utf8(format.format(12, 0, 0)), "12:00:00 pm");
    EXPECT_EQ(utf8(format.format(13, 0, 0)), "1:00:00 pm");
    EXPECT_EQ(utf8(format.format(23, 59, 59)), "11:59:59 pm");
}

} // namespace
