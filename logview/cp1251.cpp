// SPDX-License-Identifier: MIT
// Bytes without a printable character. The log shows every byte in exactly one cell, so the
// layout stays arithmetic and nothing the device sent disappears. Such a byte is drawn in
// reverse video, in a lighter colour than the text, so it stands out from what it resembles:
// a control code as its caret-notation letter (0x01 as A for ^A, 0x1B as [ for ^[), TAB as an
// arrow (→), DEL as ? (^?) and the unassigned 0x98 as the replacement character (U+FFFD).
// A copy puts TAB on the clipboard as a real tab and the others as the Unicode Control
// Pictures (U+2401 to U+241F, U+2421 for DEL) and U+FFFD, so pasted text still shows them.
#include "logview/cp1251.h"

#include <algorithm>
#include <array>
#include <iconv.h>
#include <stdexcept>
#include <utility>

namespace Cp1251 {
namespace {

constexpr char32_t Unassigned = 0xFFFD;
constexpr char32_t ControlPictures = 0x2400;
constexpr char32_t DeletePicture = 0x2421;

// The code page as glibc knows it: one conversion per byte, done once.
std::array<char32_t, 256> buildTable()
{
    iconv_t cd = iconv_open("UTF-32LE", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no CP1251 converter");
    std::array<char32_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[4] = {};
        char *inPtr = &in;
        char *outPtr = reinterpret_cast<char *>(out);
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
                        outLeft == 0;
        table[byte] =
            ok ? char32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24) : Unassigned;
    }
    iconv_close(cd);
    return table;
}

const std::array<char32_t, 256> &table()
{
    static const std::array<char32_t, 256> table = buildTable();
    return table;
}

// (character, byte) pairs sorted by character, for the reverse lookup.
const std::array<std::pair<char32_t, unsigned char>, 256> &reverseTable()
{
    static const auto reverse = [] {
        std::array<std::pair<char32_t, unsigned char>, 256> pairs;
        for (int byte = 0; byte < 256; ++byte)
            pairs[byte] = {table()[byte], static_cast<unsigned char>(byte)};
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return reverse;
}

constexpr char16_t TabArrow = 0x2192;

QChar picture(unsigned char byte)
{
    if (byte < 0x20)
        return QChar(char16_t(ControlPictures + byte));
    if (byte == 0x7F)
        return QChar(char16_t(DeletePicture));
    return QChar(char16_t(Unassigned));
}

} // namespace

bool isControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F || table()[byte] == Unassigned;
}

QChar displayChar(unsigned char byte)
{
    if (byte == '\t')
        return QChar(TabArrow);
    if (byte < 0x20)
        return QLatin1Char(char(byte + 0x40));
    if (byte == 0x7F)
        return QLatin1Char('?');
    return QChar(char16_t(table()[byte]));
}

char32_t character(unsigned char byte)
{
    return table()[byte];
}

QChar copyChar(unsigned char byte)
{
    if (byte == '\t')
        return QChar(u'\t');
    return isControl(byte) ? picture(byte) : QChar(char16_t(table()[byte]));
}

std::optional<unsigned char> fromUnicode(QChar ch)
{
    const char32_t code = ch.unicode();
    if (code == Unassigned)
        return std::nullopt;
    const auto &pairs = reverseTable();
    const auto it = std::lower_bound(pairs.begin(), pairs.end(),
                                     std::pair{code, static_cast<unsigned char>(0)});
    if (it == pairs.end() || it->first != code)
        return std::nullopt;
    return it->second;
}

} // namespace Cp1251
