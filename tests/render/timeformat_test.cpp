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

// The layout of these locales' long time formats is the same in every Qt 6 release's locale
// data; their am/pm words are not (CLDR revises them), so those come from the installed Qt and
// stand as {am} and {pm} in the expected texts.
TEST_P(FromLocale, ReadsQtsLocaleData)
{
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    const auto withQtsWords = [&](std::string text) {
        for (const auto &[field, word] : {std::pair{std::string("{am}"), locale.amText()},
                                          std::pair{std::string("{pm}"), locale.pmText()}}) {
            if (const auto at = text.find(field); at != std::string::npos) {
                text.replace(at, field.size(), utf8(word));
            }
        }
        return text;
    };
    Expected want = GetParam().want;
    want.am = locale.amText();
    want.pm = locale.pmText();
    want.afternoon = withQtsWords(want.afternoon);
    want.morning = withQtsWords(want.morning);
    want.midnight = withQtsWords(want.midnight);
    expectFormat(LongTimeFormat::fromLocale(locale), want);
}

// Long time formats (Qt 6.4 to 6.8): en_US "h:mm:ss AP t", de_DE and ru_RU "HH:mm:ss t", fi_FI
// "H.mm.ss t", da_DK "HH.mm.ss t", gu_IN "hh:mm:ss AP t", ko_KR "AP h시 m분 s초 t",
// zh_HK "t APh:mm:ss", fr_CA "HH 'h' mm 'min' ss 's' t".
INSTANTIATE_TEST_SUITE_P(
    Locales, FromLocale,
    ::testing::Values(
        LocaleCase{
            "en_US",
            {false, u':', true, false, {}, {}, "2:05:09 {pm}", "9:05:07 {am}", "12:00:00 {am}"}},
        LocaleCase{"de_DE", {true, u':', false, false, {}, {}, "14:05:09", "09:05:07", "00:00:00"}},
        LocaleCase{"ru_RU", {true, u':', false, false, {}, {}, "14:05:09", "09:05:07", "00:00:00"}},
        LocaleCase{"fi_FI", {false, u'.', false, false, {}, {}, "14.05.09", "9.05.07", "0.00.00"}},
        LocaleCase{"da_DK", {true, u'.', false, false, {}, {}, "14.05.09", "09.05.07", "00.00.00"}},
        LocaleCase{
            "gu_IN",
            {true, u':', true, false, {}, {}, "02:05:09 {pm}", "09:05:07 {am}", "12:00:00 {am}"}},
        LocaleCase{"ko_KR",
                   {false,
                    u'시',
                    true,
                    true,
                    {},
                    {},
                    "{pm} 2시05시09",
                    "{am} 9시05시07",
                    "{am} 12시00시00"}},
        LocaleCase{
            "zh_HK",
            {false, u':', true, true, {}, {}, "{pm} 2:05:09", "{am} 9:05:07", "{am} 12:00:00"}},
        // The first character after the hours, even a space.
        LocaleCase{"fr_CA",
                   {true, u' ', false, false, {}, {}, "14 05 09", "09 05 07", "00 00 00"}}),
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
        // Esperanto's format in Qt 6.4: the letters of quoted words are no fields ('a' is not a
        // marker).
        FormatCase{"QuotedWords",
                   u"H-'a' 'horo' 'kaj' m:ss t",
                   u"atm",
                   u"ptm",
                   {false, u'-', false, false, "atm", "ptm", "14-05-09", "9-05-07", "0-00-00"}},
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
