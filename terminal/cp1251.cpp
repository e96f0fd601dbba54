// Bytes without a printable character. The log shows every byte in exactly one cell, so the
// layout stays arithmetic and nothing the device sent disappears. A control code (0x00 to
// 0x1F, TAB included), DEL (0x7F) and the unassigned 0x98 are drawn as a small box in a
// lighter colour holding the byte's two hex digits, one above the other: a firmware developer
// sees at once which byte arrived. As text those bytes stand for the Unicode Control Pictures
// (U+2400 to U+241F, U+2421 for DEL) and U+FFFD for 0x98; that is what a copy puts on the
// clipboard, so pasted text shows the same marks, except TAB, which copies as a real tab.
#include "terminal/cp1251.h"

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
std::array<char32_t, 256> BuildTable()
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

const std::array<char32_t, 256> &Table()
{
    static const std::array<char32_t, 256> table = BuildTable();
    return table;
}

// (character, byte) pairs sorted by character, for the reverse lookup.
const std::array<std::pair<char32_t, unsigned char>, 256> &ReverseTable()
{
    static const auto reverse = [] {
        std::array<std::pair<char32_t, unsigned char>, 256> pairs;
        for (int byte = 0; byte < 256; ++byte)
            pairs[byte] = {Table()[byte], static_cast<unsigned char>(byte)};
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return reverse;
}

QChar StandIn(unsigned char byte)
{
    if (byte < 0x20)
        return QChar(char16_t(ControlPictures + byte));
    if (byte == 0x7F)
        return QChar(char16_t(DeletePicture));
    return QChar(char16_t(Unassigned));
}

} // namespace

bool IsControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F || Table()[byte] == Unassigned;
}

QChar DisplayChar(unsigned char byte)
{
    return IsControl(byte) ? StandIn(byte) : QChar(char16_t(Table()[byte]));
}

QChar CopyChar(unsigned char byte)
{
    return byte == '\t' ? QChar(u'\t') : DisplayChar(byte);
}

std::optional<unsigned char> FromUnicode(QChar ch)
{
    const char32_t code = ch.unicode();
    if (code == Unassigned)
        return std::nullopt;
    const auto &pairs = ReverseTable();
    const auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair{code, (unsigned char)0});
    if (it == pairs.end() || it->first != code)
        return std::nullopt;
    return it->second;
}

} // namespace Cp1251
