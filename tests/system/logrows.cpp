// SPDX-License-Identifier: MIT
// Compares rows of the log between two screenshots of the terminal, taken on different
// display servers: the log is where the screenshot has the log's background colour, and a
// row is as high as the log's font. Prints the log's place in each and the first pixel that
// differs; exit status 0 when the rows are the same pixel for pixel and hold text, so that two
// empty logs do not pass. With --filled it only tells whether one screenshot's rows all hold
// text: whether the output to compare has arrived.
// Usage: logrows FIRST.png SECOND.png FIRST_ROW ROWS
//        logrows --filled SCREENSHOT.png FIRST_ROW ROWS
#include "logview/logfont.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const QRgb LogBackground = qRgb(255, 255, 213);
// The view's margin between its frame and the first row.
constexpr int Margin = 2;

QRect logArea(const QImage &image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xff000000) == LogBackground)
                area |= QRect(x, y, 1, 1);
    }
    return area;
}

// The first row of the range that holds no pixel but the background, or -1.
int emptyRow(const QImage &image, const QRect &area, int top, int rows, int rowHeight)
{
    for (int row = 0; row < rows; ++row) {
        bool text = false;
        for (int y = top + row * rowHeight; !text && y < top + (row + 1) * rowHeight; ++y)
            for (int x = 0; !text && x < area.width(); ++x)
                text = (image.pixel(area.topLeft() + QPoint(x, y)) | 0xff000000) != LogBackground;
        if (!text)
            return row;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool filledOnly = argc == 5 && std::strcmp(argv[1], "--filled") == 0;
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: %s FIRST.png SECOND.png FIRST_ROW ROWS\n"
                     "       %s --filled SCREENSHOT.png FIRST_ROW ROWS\n",
                     argv[0], argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rowHeight = QFontMetrics(logFont()).height();
    const int firstRow = std::atoi(argv[3]);
    const int rows = std::atoi(argv[4]);
    const int top = Margin + firstRow * rowHeight;
    const int height = rows * rowHeight;
    QImage images[2];
    QRect areas[2];
    for (int i = filledOnly ? 1 : 0; i < 2; ++i) {
        images[i] =
            QImage(QString::fromLocal8Bit(argv[1 + i])).convertToFormat(QImage::Format_RGB32);
        areas[i] = logArea(images[i]);
        std::printf("%s: log at %d,%d, %dx%d\n", argv[1 + i], areas[i].x(), areas[i].y(),
                    areas[i].width(), areas[i].height());
        if (areas[i].height() < top + height) {
            std::printf("no log of %d rows there\n", top / rowHeight + height / rowHeight);
            return 1;
        }
    }
    if (const int empty = emptyRow(images[1], areas[1], top, rows, rowHeight); empty >= 0) {
        std::printf("row %d of %s holds no text\n", firstRow + empty, argv[2]);
        return 1;
    }
    if (filledOnly)
        return 0;
    if (areas[0].width() != areas[1].width()) {
        std::printf("the logs differ in width\n");
        return 1;
    }
    for (int y = top; y < top + height; ++y) {
        for (int x = 0; x < areas[0].width(); ++x) {
            const QRgb first = images[0].pixel(areas[0].topLeft() + QPoint(x, y));
            const QRgb second = images[1].pixel(areas[1].topLeft() + QPoint(x, y));
            if (first != second) {
                std::printf("pixel %d,%d of the log differs: %08x against %08x\n", x, y, first,
                            second);
                return 1;
            }
        }
    }
    std::printf("rows %s to %d the same, pixel for pixel\n", argv[3],
                std::atoi(argv[3]) + std::atoi(argv[4]) - 1);
    return 0;
}
