// SPDX-License-Identifier: MIT
// The store's compact pieces: hex dump lines kept as their bytes, text lines beside them, and
// the rows laid out along both, all against the log's text taken plainly.
#include "logview/loglayout.h"
#include "logview/logstore.h"
#include "logview/logtext.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The lines of a CR LF text, as the store splits them.
std::vector<QByteArray> linesOf(const QByteArray &text)
{
    std::vector<QByteArray> lines;
    qsizetype begin = 0;
    for (qsizetype end; (end = text.indexOf("\r\n", begin)) >= 0; begin = end + 2)
        lines.push_back(text.sliced(begin, end - begin));
    lines.push_back(text.sliced(begin));
    return lines;
}

QByteArray hexLine(std::mt19937 &random, int bytes)
{
    QByteArray raw(bytes, '\0');
    for (char &byte : raw)
        byte = char(random());
    return raw.toHex(' ').toUpper() + ' ';
}

// The store's lines, starts and text, and the layout's rows, checked against the text.
void expectConsistent(const LogStore &store, const LogLayout &layout, const QByteArray &expected)
{
    ASSERT_EQ(store.text(), expected);
    const std::vector<QByteArray> lines = linesOf(expected);
    ASSERT_EQ(store.lineCount(), qsizetype(lines.size()));
    qsizetype start = 0;
    qsizetype row = 0;
    for (qsizetype i = 0; i < store.lineCount(); ++i) {
        ASSERT_EQ(store.line(i).view(), lines[i]) << "line " << i;
        ASSERT_EQ(store.lineStart(i), start) << "line " << i;
        ASSERT_EQ(layout.firstRow(i), row) << "line " << i;
        const qsizetype rows = LogLayout::rowsOf(lines[i], layout.columns(), layout.wordWrap());
        for (qsizetype r = 0; r < rows; ++r)
            ASSERT_EQ(layout.rowAt(row + r).line, i) << "row " << row + r;
        start += lines[i].size();
        row += rows;
    }
    EXPECT_EQ(store.byteCount(), start);
    EXPECT_EQ(layout.rowCount(), row);
}

TEST(LogLineHex, ReadsOnlyTheDumpsOwnForm)
{
    std::array<char, LogView::HexLineBytes> bytes{};
    qsizetype count = 0;
    ASSERT_TRUE(LogLine::parseHex("00 7F FF ", bytes, count));
    EXPECT_EQ(QByteArrayView(bytes.data(), count), QByteArrayView("\x00\x7f\xff", 3));
    EXPECT_EQ(LogLine::fromHex(QByteArrayView(bytes.data(), count)).view(), "00 7F FF ");
    for (const char *other : {"", "00", "00 7f ", "0G ", "00  ", " 00",
                              "00 00 00 00 00 00 00 00 "
                              "00 00 00 00 00 00 00 00 "
                              "00 "})
        EXPECT_FALSE(LogLine::parseHex(other, bytes, count)) << other;
}

struct MixCase
{
    const char *name;
    // Out of 8 steps: how many add a hex line, add a text line, append text.
    int hex;
    int line;
};

class StoreMix : public testing::TestWithParam<MixCase>
{
};

// A hex line goes wherever a line may: after text with or without a line break, after hex
// lines short and full, and text appended to it turns it into text again.
TEST_P(StoreMix, KeepsTheTextTheRulesGive)
{
    std::mt19937 random(77);
    LogStore store;
    LogLayout layout(store);
    layout.setColumns(20);
    QByteArray expected;
    const auto addLine = [&](const QByteArray &line) {
        ASSERT_TRUE(layout.reserve(line.size() + 1));
        ASSERT_TRUE(store.addLine(line));
        expected += expected.isEmpty() || expected.endsWith("\r\n") ? line + "\r\n" : "\r\n" + line;
    };
    for (int step = 0; step < 600; ++step) {
        const int kind = int(random() % 8);
        if (kind < GetParam().hex) {
            addLine(hexLine(random, random() % 3 ? 16 : 1 + random() % 16));
        } else if (kind < GetParam().hex + GetParam().line) {
            addLine(QByteArray(random() % 30, 'w').replace(3, 1, " "));
        } else {
            const QByteArray text = random() % 2 ? QByteArray("ab cd\r\n") : QByteArray("41 ");
            ASSERT_TRUE(layout.reserve(text.size()));
            ASSERT_TRUE(store.appendText(text));
            expected += text;
        }
        layout.update();
        if (step % 50 == 0) {
            ASSERT_NO_FATAL_FAILURE(expectConsistent(store, layout, expected));
        }
    }
    ASSERT_NO_FATAL_FAILURE(expectConsistent(store, layout, expected));
    for (const int columns : {1, 7, 48, 200}) {
        ASSERT_TRUE(layout.setColumns(columns));
        ASSERT_NO_FATAL_FAILURE(expectConsistent(store, layout, expected));
    }
    ASSERT_TRUE(layout.setWordWrap(false));
    ASSERT_NO_FATAL_FAILURE(expectConsistent(store, layout, expected));
}

INSTANTIATE_TEST_SUITE_P(Mixes, StoreMix,
                         testing::Values(MixCase{"HexOnly", 8, 0}, MixCase{"HexAndLines", 5, 3},
                                         MixCase{"HexAndAppends", 5, 0},
                                         MixCase{"Everything", 3, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// A dump of full lines costs a piece, however long it runs; a short line ends the piece.
TEST(StorePieces, AHexDumpIsOnePieceOfItsBytes)
{
    std::mt19937 random(5);
    LogStore store;
    store.appendText("header");
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(store.addLine(hexLine(random, 16)));
    EXPECT_EQ(store.pieceCount(), 2);
    EXPECT_TRUE(store.piece(1).isHex());
    ASSERT_TRUE(store.addLine(hexLine(random, 3)));
    ASSERT_TRUE(store.addLine(hexLine(random, 16)));
    EXPECT_EQ(store.pieceCount(), 3);
    EXPECT_EQ(store.lineCount(), 1003);
    EXPECT_EQ(store.line(1002).size(), 48);
    EXPECT_EQ(store.line(1001).size(), 9);
}

TEST(LogTextOverHex, OffsetsCountTheHexLinesText)
{
    LogStore store;
    ASSERT_TRUE(store.addLine("0A 0B "));
    ASSERT_TRUE(store.addLine("tail"));
    EXPECT_EQ(LogText::length(store), 6 + 2 + 4);
    EXPECT_EQ(LogText::text(store, 3, 12), QStringLiteral("0B \ntail\n"));
    EXPECT_EQ(LogText::positionOf(store, 7), (LogPosition{1, 0}));
}

} // namespace
