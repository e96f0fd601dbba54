// SPDX-License-Identifier: MIT
#include "logtext.h"

#include "logview/logview.h"

#include <QRegularExpression>

namespace e2e {

std::vector<Block> blocksOf(const std::vector<devsim::Request> &polls)
{
    std::vector<Block> blocks;
    for (const devsim::Request &poll : polls)
        if (poll.result > 0)
            blocks.push_back(poll.data);
    return blocks;
}

QByteArray textOf(const std::vector<Block> &blocks)
{
    QByteArray text;
    for (const Block &block : blocks) {
        for (std::size_t i = 0; i < block.size() && block[i] != 0; ++i) {
            const char c = static_cast<char>(block[i]);
            if (c == '\r' && i + 1 < block.size() && block[i + 1] == '\n') {
                text += "\r\n";
                ++i;
            } else if (c == '\r' || c == '\n') {
                text += "\r\n";
            } else {
                text += c;
            }
        }
    }
    return text;
}

QByteArray hexOf(const std::vector<Block> &blocks)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray text;
    for (const Block &block : blocks) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            text += digits[block[i] >> 4];
            text += digits[block[i] & 15];
            text += ' ';
            if ((i + 1) % LogView::HexLineBytes == 0 || i + 1 == block.size())
                text += "\r\n";
        }
    }
    return text;
}

QByteArray withoutSeparators(const QByteArray &text, char filler, int *count)
{
    const QString fill =
        QRegularExpression::escape(QString(LogRenderer::FillerLength, QLatin1Char(filler)));
    // A separator is added on a line of its own: after CR LF (or at the start) and followed
    // by CR LF when the log ended with a line break, else after a CR LF put in for it.
    // Either way, taking out the separator with the line break on one side gives the text
    // that was there before it.
    const QRegularExpression separator(QStringLiteral("(^|\\r\\n)%1[^\\r\\n%2%3]{1,32}%1(\\r\\n)?")
                                           .arg(fill, QString(QLatin1Char(LogRenderer::TextFiller)),
                                                QString(QLatin1Char(LogRenderer::HexFiller))));
    QString rest = QString::fromLatin1(text);
    int found = 0;
    QString result;
    qsizetype from = 0;
    for (auto match = separator.globalMatch(rest); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        ++found;
        result += rest.mid(from, m.capturedStart() - from);
        // Keep the line break before the separator when one follows it.
        if (!m.captured(1).isEmpty() && !m.captured(2).isEmpty())
            result += QStringLiteral("\r\n");
        from = m.capturedEnd();
    }
    result += rest.mid(from);
    if (count)
        *count = found;
    return result.toLatin1();
}

} // namespace e2e
