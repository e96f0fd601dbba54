// SPDX-License-Identifier: MIT
// The code page table and the characters the log draws and copies.
#include "logview/cp1251.h"

#include <gtest/gtest.h>

namespace {

// Pins the code page in both directions. The rows give a byte's drawn character, its copied
// character and whether it counts as a control code; the two later tests go from characters back
// to bytes with fromUnicode. Drawing and copying differ for control codes: a tab is drawn as an
// arrow but copied as a tab.
struct CharCase
{
    unsigned char byte;
    char16_t display;
    char16_t copy;
    bool control;
};

class Cp1251Chars : public testing::TestWithParam<CharCase>
{
};

TEST_P(Cp1251Chars, DrawAndCopy)
{
    const CharCase &c = GetParam();
    EXPECT_EQ(Cp1251::displayChar(c.byte), QChar(c.display));
    EXPECT_EQ(Cp1251::copyChar(c.byte), QChar(c.copy));
    EXPECT_EQ(Cp1251::isControl(c.byte), c.control);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Cp1251Chars,
    testing::Values(CharCase{'A', u'A', u'A', false}, CharCase{' ', u' ', u' ', false},
                    CharCase{0xC0, u'А', u'А', false}, CharCase{0xFF, u'я', u'я', false},
                    CharCase{0xA8, u'Ё', u'Ё', false}, CharCase{0xB9, u'№', u'№', false},
                    CharCase{0x88, u'€', u'€', false}, CharCase{0xA0, u'\u00A0', u'\u00A0', false},
                    CharCase{'\t', u'→', u'\t', true}, CharCase{0x01, u'A', u'\u2401', true},
                    CharCase{0x1B, u'[', u'\u241B', true}, CharCase{0x7F, u'?', u'\u2421', true},
                    CharCase{0x98, u'\uFFFD', u'\uFFFD', true}));

TEST(Cp1251, FromUnicodeReversesTheTable)
{
    for (int byte = 0; byte < 256; ++byte) {
        // This byte is drawn as U+FFFD, which the next test expects fromUnicode to refuse.
        if (byte == 0x98)
            continue;
        // A control code can be drawn like a printable byte: 0x01 and 0x41 both show A. Such a
        // byte is therefore looked up by its own value.
        const QChar ch = Cp1251::isControl(byte) ? QChar(byte) : Cp1251::displayChar(byte);
        EXPECT_EQ(Cp1251::fromUnicode(ch), byte) << "byte " << byte;
    }
}

TEST(Cp1251, FromUnicodeHasNothingForCharactersOutsideThePage)
{
    for (const char16_t ch : {u'\uFFFD', u'\u4E00', u'é', u'\u2401'})
        EXPECT_EQ(Cp1251::fromUnicode(QChar(ch)), std::nullopt) << int(ch);
}

} // namespace
