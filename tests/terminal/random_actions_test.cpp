// SPDX-License-Identifier: MIT
// Random sequences of what a user and the device do to the window, in any order: Tab, clicks,
// keys, scrolling, drags past the edges, select all, copy, the clear button, the hex/text
// switch, resizes, output in bursts, streams and long lines, unplug and replug. After every
// step the window must hold what it always holds: the log's text is what the rendering rules
// make of the blocks shown, the end is in view after every block, and every place the view
// keeps lies inside the log. Each sequence plays in a process of its own, so that a crash is
// caught like any other failure; a failing one is cut down to the shortest that still fails,
// which is printed with its seed.
#include "logview/logview.h"
#include "platform/datetime.h"
#include "tests/support/logforms.h"
#include "tests/support/logrules.h"
#include "tests/support/viewpositions.h"
#include "tests/terminal/windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one step does; its argument picks where, which key, how long or how much.
enum class Kind
{
    Tab,
    ClickLog,
    TypeKey,
    Arrow,
    Page,
    HomeOrEnd,
    Wheel,
    Press,
    MoveTo,
    Release,
    Wait,
    SelectAll,
    Copy,
    ClearButton,
    HexSwitch,
    Resize,
    Burst,
    Stream,
    LongLine,
    Unplug,
    Replug,
};

constexpr const char *KindNames[] = {
    "Tab",       "ClickLog", "TypeKey", "Arrow",  "Page",      "HomeOrEnd", "Wheel",
    "Press",     "MoveTo",   "Release", "Wait",   "SelectAll", "Copy",      "ClearButton",
    "HexSwitch", "Resize",   "Burst",   "Stream", "LongLine",  "Unplug",    "Replug",
};
constexpr int KindCount = int(std::size(KindNames));

struct Action
{
    Kind kind;
    unsigned arg;
};

// How often each kind comes, out of the sum: output and scrolling most, replugs seldom.
constexpr int Weights[KindCount] = {4, 5, 5, 5, 4, 3, 4, 3, 5, 3, 4, 2, 2, 3, 2, 2, 8, 4, 2, 1, 1};

std::vector<Action> generate(unsigned seed, int steps)
{
    std::mt19937 random(seed);
    std::discrete_distribution<int> kind(std::begin(Weights), std::end(Weights));
    std::vector<Action> actions;
    for (int i = 0; i < steps; ++i)
        actions.push_back({Kind(kind(random)), unsigned(random())});
    return actions;
}

std::string encode(const std::vector<Action> &actions)
{
    std::string text;
    for (const Action &action : actions)
        text += std::to_string(int(action.kind)) + ':' + std::to_string(action.arg) + ' ';
    return text;
}

std::vector<Action> decode(const std::string &text)
{
    std::vector<Action> actions;
    std::istringstream in(text);
    int kind = 0;
    char colon = 0;
    unsigned arg = 0;
    while (in >> kind >> colon >> arg)
        actions.push_back({Kind(kind), arg});
    return actions;
}

std::string describe(const std::vector<Action> &actions)
{
    std::string text;
    for (const Action &action : actions)
        text += std::string(KindNames[int(action.kind)]) + '(' + std::to_string(action.arg) + ") ";
    return text;
}

// Whole milliseconds of a date-time, as the renderer rounds them.
qint64 wholeMSecs(TDateTime moment)
{
    return std::llround(moment * MSecsPerDay);
}

// The time of day as the C locale's long time format writes it.
std::string timeOfDay(qint64 msecs)
{
    const qint64 seconds = msecsOfDay(msecs) / 1000;
    char text[9];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60),
                  int(seconds % 60));
    return text;
}

constexpr const char *SequenceVariable = "RANDOM_ACTIONS";

// Plays the sequence in $RANDOM_ACTIONS: the child's side.
class RandomActions : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The separators' time as the model writes it.
        QLocale::setDefault(QLocale::c());
        QApplication::setCursorFlashTime(0);
        FakeUsb::setControlHandler([this](const FakeUsb::ControlCall &call, char *) {
            if (call.device != plugged.load())
                return -ENODEV;
            return call.requestType == USBKeyRequest.requestType ? 1 : 0;
        });
        replug();
        create();
        showAndActivate();
    }

    void TearDown() override
    {
        QTest::mouseRelease(memo().viewport(), Qt::LeftButton);
        WindowTest::TearDown();
        QLocale::setDefault(QLocale::system());
    }

    LogView &memo() const { return *form->Memo1; }
    QWidget *focused() const
    {
        QWidget *widget = QApplication::focusWidget();
        return widget ? widget : form.get();
    }

    void replug()
    {
        if (!plugged.load())
            plugged = FakeUsb::addDevice(bus, USBDeviceVendorID, USBDeviceProductID);
    }
    void unplug()
    {
        if (struct usb_device *device = plugged.exchange(nullptr))
            FakeUsb::removeDevice(device);
    }

    // A point in or near the viewport; about one in four outside it, above or below.
    QPoint pointOf(unsigned arg) const
    {
        const QWidget &viewport = *memo().viewport();
        const int x = int(arg % 997) % qMax(1, viewport.width());
        const int rows = int(arg / 997 % 8);
        const int y = rows == 0   ? -5 - int(arg % 13)
                      : rows == 1 ? viewport.height() + 3 + int(arg % 17)
                                  : int(arg / 7) % qMax(1, viewport.height());
        return {x, y};
    }

    // Shows a block as the poller hands it over, and the same in the model: with a separator
    // only if the pause before it can have been long enough, and then at a time the block can
    // have been shown at.
    std::string show(const std::string &bytes)
    {
        const bool hex = form->CheckBox1->isChecked();
        const qint64 last = wholeMSecs(form->renderer.LastDataTime);
        const qint64 before = wholeMSecs(now());
        form->renderer.showBlock(reinterpret_cast<const unsigned char *>(bytes.data()),
                                 int32_t(bytes.size()));
        const qint64 after = wholeMSecs(form->renderer.LastDataTime);
        // The block's lines go on from where the log ends, as the view's operations do.
        const auto rendered = [&](LogRules log) {
            if (!hex) {
                log.appendText(bytes);
                return log;
            }
            for (size_t start = 0; start < bytes.size(); start += LogView::HexLineBytes) {
                std::string line;
                for (const char byte : bytes.substr(start, LogView::HexLineBytes)) {
                    char group[4];
                    std::snprintf(group, sizeof group, "%02X ", static_cast<unsigned char>(byte));
                    line += group;
                }
                log.addLine(line);
            }
            return log;
        };
        // The pause as the renderer measures it lies between the two readings around the
        // block, give or take the rounding of each to whole milliseconds.
        std::vector<LogRules> candidates;
        const qint64 pause = LogRenderer::Pause.count();
        if (before - last <= pause + 1)
            candidates.push_back(rendered(model));
        if (after - last > pause - 1) {
            for (const qint64 moment : {before, after}) {
                LogRules separated = model;
                separated.addLine(LogForms::separatorLine(timeOfDay(moment), hex));
                candidates.push_back(rendered(separated));
            }
        }
        const QByteArray text = memo().text();
        const std::string_view log(text.constData(), size_t(text.size()));
        for (const LogRules &candidate : candidates) {
            if (candidate.text == log) {
                model = candidate;
                return {};
            }
        }
        return "the log is not the model's after a block of " + std::to_string(bytes.size()) +
               " bytes (" + (hex ? "hex" : "text") + "), " + std::to_string(before - last) +
               " ms after the last; its end: \"" + text.right(80).toStdString() + "\"";
    }

    std::string stream(unsigned blocks, unsigned arg)
    {
        for (unsigned i = 0; i < blocks; ++i) {
            const std::string line = "count " + std::to_string(++counter) + " \xf1\xf7\xe5\xf2" +
                                     (arg % 3 == 0 ? "\n" : "\r\n");
            if (std::string broken = show(line); !broken.empty())
                return broken;
            QApplication::processEvents();
        }
        return {};
    }

    // Does one step; what went wrong in it, if anything.
    std::string perform(const Action &action)
    {
        const unsigned arg = action.arg;
        LogView &view = memo();
        switch (action.kind) {
        case Kind::Tab:
            QTest::keyClick(focused(), arg % 2 ? Qt::Key_Tab : Qt::Key_Backtab,
                            arg % 2 ? Qt::NoModifier : Qt::ShiftModifier);
            break;
        case Kind::ClickLog:
            QTest::mouseClick(view.viewport(), Qt::LeftButton,
                              arg % 5 == 0 ? Qt::ShiftModifier : Qt::NoModifier, pointOf(arg));
            break;
        case Kind::TypeKey: {
            static const Qt::Key keys[] = {Qt::Key_A,      Qt::Key_Z,      Qt::Key_1,
                                           Qt::Key_Space,  Qt::Key_Return, Qt::Key_Backspace,
                                           Qt::Key_Escape, Qt::Key_C};
            const Qt::Key key = keys[arg % std::size(keys)];
            QTest::keyClick(focused(), key,
                            arg / 8 % 4 == 0 ? Qt::ControlModifier : Qt::NoModifier);
            break;
        }
        case Kind::Arrow: {
            static const Qt::Key arrows[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
            QTest::keyClick(focused(), arrows[arg % 4]);
            break;
        }
        case Kind::Page:
            QTest::keyClick(focused(), arg % 2 ? Qt::Key_PageUp : Qt::Key_PageDown);
            break;
        case Kind::HomeOrEnd:
            QTest::keyClick(focused(), arg % 2 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
            break;
        case Kind::Wheel: {
            const QPointF inside(view.viewport()->width() / 2, view.viewport()->height() / 2);
            QWheelEvent wheel(inside, view.viewport()->mapToGlobal(inside), QPoint(),
                              QPoint(0, arg % 2 ? 120 : -120 * int(1 + arg / 2 % 3)), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.viewport(), &wheel);
            break;
        }
        case Kind::Press:
            QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointOf(arg));
            break;
        case Kind::MoveTo:
            QTest::mouseMove(view.viewport(), pointOf(arg));
            break;
        case Kind::Release:
            QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointOf(arg));
            break;
        case Kind::Wait: {
            static const int waits[] = {0, 20, 60, 250};
            QTest::qWait(waits[arg % 4]);
            break;
        }
        case Kind::SelectAll:
            if (arg % 2)
                view.selectAll();
            else
                QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
            break;
        case Kind::Copy:
            if (arg % 3 == 0)
                view.copy();
            else
                QTest::keyClick(focused(), arg % 3 == 1 ? Qt::Key_Insert : Qt::Key_C,
                                arg % 3 == 1 ? Qt::ControlModifier
                                             : Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case Kind::ClearButton:
            QTest::mouseClick(form->ToolButton1, Qt::LeftButton);
            model.text.clear();
            break;
        case Kind::HexSwitch:
            if (arg % 2)
                QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
            else
                form->CheckBox1->toggle();
            break;
        case Kind::Resize: {
            // From far too small for the bars to the size of a screen.
            static const QSize sizes[] = {{433, 370}, {200, 40},    {200, 60}, {120, 200},
                                          {800, 600}, {1280, 1000}, {300, 31}};
            form->resize(sizes[arg % std::size(sizes)]);
            QApplication::processEvents();
            break;
        }
        case Kind::Burst: {
            std::mt19937 random(arg);
            std::string bytes(1 + arg % 256, '\0');
            for (char &byte : bytes) {
                const unsigned kind = random() % 32;
                byte = kind < 3 ? '\r' : kind < 6 ? '\n' : kind < 7 ? '\0' : char(random());
            }
            return show(bytes);
        }
        case Kind::Stream:
            return stream(5 + arg % 60, arg);
        case Kind::LongLine: {
            const std::string piece(256, char('a' + arg % 26));
            for (unsigned i = 0; i < 2 + arg % 12; ++i) {
                std::string bytes = piece;
                if (arg % 3 == 0)
                    bytes[size_t(i * 37 % 256)] = ' ';
                if (std::string broken = show(bytes); !broken.empty())
                    return broken;
            }
            break;
        }
        case Kind::Unplug:
            unplug();
            break;
        case Kind::Replug:
            replug();
            break;
        }
        return {};
    }

    // What must hold after every step; what does not, if anything.
    std::string broken(const Action &action) const
    {
        const QByteArray text = memo().text();
        if (std::string_view(text.constData(), size_t(text.size())) != model.text)
            return "the log is not the model's: its end \"" + text.right(80).toStdString() +
                   "\", the model's \"" +
                   model.text.substr(model.text.size() - qMin<size_t>(80, model.text.size())) +
                   "\"";
        const bool block = action.kind == Kind::Burst || action.kind == Kind::Stream ||
                           action.kind == Kind::LongLine;
        const QScrollBar &bar = *memo().verticalScrollBar();
        if (block && bar.value() != bar.maximum())
            return "the end is not in view after a block: the scroll bar at " +
                   std::to_string(bar.value()) + " of " + std::to_string(bar.maximum());
        return ViewPositions::misplaced(memo());
    }

    std::atomic<struct usb_device *> plugged{nullptr};
    LogRules model;
    int counter = 0;
};

TEST_F(RandomActions, DISABLED_Plays)
{
    const std::vector<Action> actions =
        decode(qEnvironmentVariable(SequenceVariable).toStdString());
    ASSERT_FALSE(actions.empty()) << "no sequence in $" << SequenceVariable;
    QElapsedTimer timer;
    timer.start();
    for (size_t step = 0; step < actions.size(); ++step) {
        std::string what = perform(actions[step]);
        if (what.empty())
            what = broken(actions[step]);
        ASSERT_EQ(what, "") << "at step " << step << ", " << KindNames[int(actions[step].kind)]
                            << '(' << actions[step].arg << ')';
    }
    std::printf("played %zu steps in %lld ms: %.0f steps a second\n", actions.size(),
                timer.elapsed(), actions.size() * 1000.0 / qMax<qint64>(1, timer.elapsed()));
}

// The parent's side: plays sequences in child processes, and cuts a failing one down.
class Sequences
{
public:
    struct Outcome
    {
        bool passed;
        std::string output;
    };

    static Outcome play(const std::vector<Action> &actions)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SequenceVariable),
                           QString::fromStdString(encode(actions)));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RandomActions.DISABLED_Plays"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        // Far more than a sequence takes even under the sanitizers: past it, a hang.
        const bool ended = child.waitForFinished(int(ChildTimeOut.count()));
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        std::string output = child.readAll().toStdString();
        if (!ended)
            output += "\n(hung: killed)";
        else if (child.exitStatus() == QProcess::CrashExit)
            output += "\n(crashed)";
        const bool passed =
            ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        return {passed, output};
    }

    // The shortest sequence found that still fails: pieces of it are left out while it goes
    // on failing, in halves first, down to single steps, within a time.
    static std::vector<Action> shortestFailing(std::vector<Action> actions)
    {
        const auto deadline = std::chrono::steady_clock::now() + ShrinkTime;
        for (size_t piece = actions.size() / 2; piece >= 1;) {
            bool cut = false;
            for (size_t from = 0; from < actions.size();) {
                if (std::chrono::steady_clock::now() > deadline)
                    return actions;
                std::vector<Action> shorter = actions;
                shorter.erase(shorter.begin() + long(from),
                              shorter.begin() + long(qMin(from + piece, actions.size())));
                if (!shorter.empty() && !play(shorter).passed) {
                    actions = std::move(shorter);
                    cut = true;
                } else {
                    from += piece;
                }
            }
            if (!cut)
                piece /= 2;
        }
        return actions;
    }

    // Plays a seed's sequence; on a failure, fails the test with the seed and the shortest
    // sequence that still fails.
    static void check(unsigned seed, int steps)
    {
        const std::vector<Action> actions = generate(seed, steps);
        const Outcome outcome = play(actions);
        if (outcome.passed) {
            const size_t at = outcome.output.find("played ");
            if (at != std::string::npos)
                std::printf(
                    "seed %u: %s", seed,
                    outcome.output.substr(at, outcome.output.find('\n', at) - at + 1).c_str());
            return;
        }
        const std::vector<Action> shortest = shortestFailing(actions);
        ADD_FAILURE() << "seed " << seed << " fails; the shortest sequence that still fails ("
                      << shortest.size() << " of " << actions.size() << " steps):\n    "
                      << describe(shortest) << "\nits run:\n"
                      << play(shortest).output << "\n$" << SequenceVariable << "=\""
                      << encode(shortest) << "\"";
    }

    static constexpr std::chrono::milliseconds ChildTimeOut{120000};
    static constexpr std::chrono::seconds ShrinkTime{120};
};

constexpr int StepsPerSequence = 300;

class FixedSeeds : public testing::TestWithParam<unsigned>
{
};

TEST_P(FixedSeeds, HoldEveryRuleAtEveryStep)
{
    Sequences::check(GetParam(), StepsPerSequence);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FixedSeeds, testing::Range(1u, 9u));

// Fresh seeds for as long as $RANDOM_ACTIONS_SECONDS says: the soak's.
TEST(FreshSeeds, HoldEveryRuleAtEveryStep)
{
    const int seconds = qEnvironmentVariableIntValue("RANDOM_ACTIONS_SECONDS");
    ASSERT_GT(seconds, 0) << "set $RANDOM_ACTIONS_SECONDS";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::random_device fresh;
    int played = 0;
    while (std::chrono::steady_clock::now() < end && !testing::Test::HasFailure()) {
        Sequences::check(fresh(), StepsPerSequence);
        ++played;
    }
    std::printf("%d fresh sequences of %d steps\n", played, StepsPerSequence);
}

} // namespace
