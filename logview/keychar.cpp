// SPDX-License-Identifier: MIT
#include "logview/keychar.h"

#include "logview/cp1251.h"

namespace {

constexpr char Enter = 13;
constexpr char Backspace = 8;
constexpr char Escape = 27;

} // namespace

std::optional<char> keyPressChar(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // AltGr arrives as a group switch, not as Alt, so its characters still go through.
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;

    const int key = event.key();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Enter;
    case Qt::Key_Backspace:
        return Backspace;
    case Qt::Key_Escape:
        return Escape;
    default:
        break;
    }
    if (modifiers & Qt::ControlModifier) {
        // Not every platform puts the control code into the event's text, so it is
        // derived from the letter key itself.
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return static_cast<char>(key - Qt::Key_A + 1);
        return std::nullopt;
    }

    const QString text = event.text();
    if (text.size() != 1)
        return std::nullopt;
    return typedChar(text.front());
}

std::optional<char> typedChar(QChar ch)
{
    // Control codes come only from the keys above; Delete's DEL and the like are not typed
    // characters.
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
        return std::nullopt;
    if (const auto byte = Cp1251::fromUnicode(ch))
        return static_cast<char>(*byte);
    return std::nullopt;
}

QByteArray pastedBytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'\r' || ch == u'\n') {
            bytes.append(Enter);
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (const std::optional<char> byte = typedChar(ch)) {
            bytes.append(*byte);
        }
    }
    return bytes;
}
