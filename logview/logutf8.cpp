// SPDX-License-Identifier: MIT
#include "logview/logutf8.h"

#include "logview/cp1251.h"

#include <QString>
#include <array>

namespace {

// The UTF-8 form of a byte's character, at most three bytes.
struct Utf8Form
{
    std::array<char, 3> bytes;
    qsizetype size;
};

using Utf8Forms = std::array<Utf8Form, 256>;

template <typename Character> Utf8Forms formsOf(Character character)
{
    Utf8Forms table{};
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t ch = character(static_cast<unsigned char>(byte));
        const QByteArray utf8 = QString::fromUcs4(&ch, 1).toUtf8();
        Utf8Form &form = table[byte];
        form.size = utf8.size();
        std::copy(utf8.begin(), utf8.end(), form.bytes.begin());
    }
    // The log's line break, CR LF, is an LF.
    table['\n'] = {{'\n'}, 1};
    // A size of zero makes write() and size() pass over the byte: "a\r\nb", four bytes, comes out
    // as three.
    table['\r'] = {{}, 0};
    return table;
}

const Utf8Forms &forms(LogUtf8::Form form)
{
    // Both tables are built on the first call, whichever form it asks for, and only read
    // afterwards.
    static const Utf8Forms saved = formsOf(Cp1251::character);
    static const Utf8Forms copied =
        formsOf([](unsigned char byte) { return char32_t(Cp1251::copyChar(byte).unicode()); });
    return form == LogUtf8::Form::Saved ? saved : copied;
}

} // namespace

namespace LogUtf8 {

void append(QByteArrayView text, Form form, QByteArray &out)
{
    const qsizetype start = out.size();
    // Room for the worst case, three bytes for each of text, lets write() go without bounds
    // checks; the second resize cuts off what it left unused. The first may move out's buffer, so
    // text must not view out's own bytes.
    out.resize(start + text.size() * 3);
    out.resize(write(text, form, out.data() + start) - out.data());
}

char *write(QByteArrayView text, Form form, char *to)
{
    const Utf8Forms &table = forms(form);
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up is negative: 0xC0 would index the table at -64
        // without the cast.
        const Utf8Form &utf8 = table[static_cast<unsigned char>(c)];
        for (qsizetype i = 0; i < utf8.size; ++i)
            *to++ = utf8.bytes[i];
    }
    return to;
}

// Sums the same table entries that write() copies, so a buffer of this size fits its output
// exactly.
qsizetype size(QByteArrayView text, Form form)
{
    const Utf8Forms &table = forms(form);
    qsizetype size = 0;
    for (const char c : text)
        size += table[static_cast<unsigned char>(c)].size;
    return size;
}

} // namespace LogUtf8
