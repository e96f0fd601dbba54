// SPDX-License-Identifier: MIT
// The copy as another program gets it, on the platform the test runs on (X11 through xclip,
// Wayland through wl-paste): the text exactly, a large one while the window stays responsive,
// the primary selection of a mouse selection, and a program that ends right after a copy.
#include "logview/logcopy.h"
#include "logview/logview.h"
#include "tests/logview/shownview.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>

namespace {

// Another program's reading of the clipboard, with the event loop turning meanwhile: the
// clipboard's owner serves it from there.
class Clipboard : public ShownView
{
protected:
    static bool onWayland() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

    // Copies the selection as a user does: a compositor takes the selection of a client only
    // with the serial of an input event, so on Wayland through the terminal's copy key.
    void copy()
    {
        if (!onWayland()) {
            view.copy();
            return;
        }
        // Until the key's copy, the clipboard holds none of ours.
        QGuiApplication::clipboard()->clear();
        ASSERT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
        view.setWindowTitle(QStringLiteral("copied view"));
        run(QStringLiteral("swaymsg"), {"[title=\"^copied view$\"] focus"});
        // The pause lets the new virtual keyboard take the keyboard before the key.
        run(QStringLiteral("wtype"),
            {"-s", "500", "-M", "ctrl", "-M", "shift", "-k", "c", "-m", "shift", "-m", "ctrl"});
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                const QMimeData *data = QGuiApplication::clipboard()->mimeData();
                return data && data->hasFormat(QStringLiteral("text/plain;charset=utf-8")) &&
                       QGuiApplication::clipboard()->ownsClipboard();
            },
            10000));
    }

    // A tool of the compositor's, the event loop turning meanwhile.
    static void run(const QString &program, const QStringList &arguments)
    {
        QProcess tool;
        tool.start(program, arguments);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000));
        ASSERT_EQ(tool.exitCode(), 0)
            << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
    }

    // The bytes another program gets of format, the event loop turning meanwhile.
    QByteArray read(const QString &format, QClipboard::Mode mode = QClipboard::Clipboard)
    {
        QStringList arguments;
        QString program;
        const bool primary = mode == QClipboard::Selection;
        if (onWayland()) {
            program = QStringLiteral("wl-paste");
            arguments << "--no-newline"
                      << "--type" << format;
            if (primary)
                arguments << "--primary";
        } else {
            program = QStringLiteral("xclip");
            const QString target =
                format == QLatin1String("text/plain") ? QStringLiteral("UTF8_STRING") : format;
            arguments << "-o"
                      << "-selection" << (primary ? "primary" : "clipboard") << "-t" << target;
        }
        QProcess reader;
        const QString output = folder.filePath(QStringLiteral("read"));
        reader.setStandardOutputFile(output);
        reader.start(program, arguments);
        EXPECT_TRUE(reader.waitForStarted(5000)) << program.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        QFile file(output);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // From now on, the longest gap between two turns of the event loop, in longestHoldMs.
    void watchTurns()
    {
        clock.start();
        lastTurn = 0;
        longestHoldMs = 0;
        turns.start();
    }

    Clipboard()
    {
        turns.setInterval(5);
        QObject::connect(&turns, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longestHoldMs = qMax(longestHoldMs, now - lastTurn);
            lastTurn = now;
        });
    }

    QTemporaryDir folder;
    QTimer turns;
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    qint64 longestHoldMs = 0;
};

TEST_F(Clipboard, AnotherProgramGetsTheCopiedTextInEitherForm)
{
    view.AppendText("boot ok\tcode\x01\r\n\xD1\xF2\xE0\xF2\xF3\xF1: \xEE\xEA \x98\x7F\xFF\r\n");
    view.AddLine("00 41 7F 80 FF 0A 0D 09 C0 DF E0 FF 20 21 22 23 ");
    view.AppendText("=========== 12:00:00.125 ===========\r\nthe end");
    view.selectAll();
    const QByteArray expected = view.selectedText().toUtf8();
    ASSERT_TRUE(expected.contains("\xD0\xA1\xD1\x82")) << "Cyrillic in UTF-8";
    copy();
    EXPECT_EQ(read(QStringLiteral("text/plain;charset=utf-8")), expected);
    EXPECT_EQ(read(QStringLiteral("text/plain")), expected);
}

TEST_F(Clipboard, ALargeCopyReachesAnotherProgramWhileTheWindowStaysResponsive)
{
    // About 200 MB, each line with Cyrillic, and its text as the clipboard should have it.
    const QByteArray line = QByteArray("\xE4\xE0\xED\xED\xFB ").append(91, 'q');
    const QByteArray utf8Line =
        QByteArray("\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B ").append(91, 'q');
    constexpr qsizetype Lines = 2'000'000;
    const QByteArray megabyte = (line + "\r\n").repeated(10'000);
    for (qsizetype i = 0; i < Lines / 10'000; ++i)
        ASSERT_TRUE(view.AppendText(megabyte));
    view.selectAll();
    // The device's output goes on arriving meanwhile.
    QTimer output;
    QObject::connect(&output, &QTimer::timeout, [this] { view.AppendText("more\r\n"); });
    output.start(50);
    // The copy holds the GUI thread for no time at all, however long its UTF-8 takes; a
    // reader that asked meanwhile would wait for that, and the window with it.
    watchTurns();
    copy();
    const auto *data = qobject_cast<const LogCopyData *>(QGuiApplication::clipboard()->mimeData());
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([data] { return data->isMade(); }, 60000));
    turns.stop();
    EXPECT_LT(longestHoldMs, 1000) << "while the copy was made";
    RecordProperty("longestHoldMsWhileMade", int(longestHoldMs));
    watchTurns();
    const QByteArray got = read(QStringLiteral("text/plain;charset=utf-8"));
    turns.stop();
    EXPECT_LT(longestHoldMs, 1000) << "while another program read it";
    RecordProperty("longestHoldMsWhileRead", int(longestHoldMs));
    ASSERT_EQ(got.size(), (utf8Line.size() + 1) * Lines);
    EXPECT_TRUE(got == (utf8Line + "\n").repeated(Lines));
}

TEST_F(Clipboard, AMouseSelectionIsThePrimarySelection)
{
    if (!QGuiApplication::clipboard()->supportsSelection())
        GTEST_SKIP() << "no primary selection here";
    // There a compositor takes a primary selection only with a real button's serial.
    if (onWayland())
        GTEST_SKIP() << "the mouse here is a test's, which a compositor does not hear";
    view.AppendText("first \xEB\xE8\xED\xE8\xFF\r\nsecond line\r\n");
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, cellRect(view, 2, 0).center());
    QTest::mouseMove(view.viewport(), cellRect(view, 4, 1).center());
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, cellRect(view, 4, 1).center());
    const QByteArray expected = view.selectedText().toUtf8();
    ASSERT_EQ(expected, "rst \xD0\xBB\xD0\xB8\xD0\xBD\xD0\xB8\xD1\x8F\nseco");
    EXPECT_EQ(read(QStringLiteral("text/plain;charset=utf-8"), QClipboard::Selection), expected);
}

struct Ending
{
    const char *name;
    int megabytes;
    // Whether a clipboard manager, on X11, takes the clipboard as the program ends.
    bool manager;
};

void PrintTo(const Ending &ending, std::ostream *out)
{
    *out << ending.name;
}

class CopyAndQuit : public testing::TestWithParam<Ending>
{
};

// The text copy_and_quit copies: its lines of 100 bytes as UTF-8.
QByteArray copiedByCopyAndQuit(int megabytes)
{
    const QByteArray line =
        QByteArray("\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B ").append(92, 'q').append('\n');
    return line.repeated(megabytes * ((1 << 20) / 100));
}

TEST_P(CopyAndQuit, TheProgramEndsSoonAfterACopy)
{
    const Ending ending = GetParam();
    QTemporaryDir folder;
    const QString savedFile = folder.filePath(QStringLiteral("saved"));
    QProcess manager;
    if (ending.manager) {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "a clipboard manager of X11's";
        manager.start(QStringLiteral(CLIPBOARD_MANAGER), {savedFile});
        ASSERT_TRUE(manager.waitForReadyRead(10000));
        ASSERT_EQ(manager.readLine(), "ready\n");
    }
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(COPY_AND_QUIT), {QString::number(ending.megabytes)});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    if (!ending.manager)
        return;
    ASSERT_TRUE(manager.waitForFinished(10000));
    EXPECT_EQ(manager.exitCode(), 0);
    QFile saved(savedFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // A copy larger than an X request is refused at the end: Qt cannot send it in parts then.
    if (ending.megabytes == 1)
        EXPECT_TRUE(saved.readAll() == copiedByCopyAndQuit(1));
    else
        EXPECT_EQ(saved.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, CopyAndQuit,
                         testing::Values(Ending{"Small", 1, false}, Ending{"Large", 200, false},
                                         Ending{"SmallToAManager", 1, true},
                                         Ending{"LargeToAManager", 200, true}),
                         [](const testing::TestParamInfo<Ending> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
