// SPDX-License-Identifier: MIT
#include "logview/logfont.h"

QFont logFont()
{
    // fontconfig serves Liberation Mono, its metric twin, where Courier New is missing.
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(true);
    font.setPixelSize(LogFontPixelSize);
    return font;
}
