// SPDX-License-Identifier: MIT
// The real window and poller against the emulated device, in one process (run it under
// umockdev-wrapper):
// - latency: from the device's answer to a poll request to that block being in the log;
// - reconnect: from the device appearing to its first poll request.
// Afterwards it tells on stderr how long the poller thread (the one at idle priority,
// SCHED_IDLE) waited for a processor. With --poller-normal-priority the poller runs at
// normal priority instead, to compare on the same machine: the program itself never does.
//
//   bench_link stream text|hex SECONDS
// instead tells where the GUI thread's time goes while the device streams (devsim's stream
// scenario, on the X server in DISPLAY): per block hand-off, per frame, in other events and
// in the event loop itself.
#include "bench/terminal/figures.h"
#include "devsim/machine.h"
#include "devsim/scenarios.h"
#include "logview/logview.h"
#include "terminal/main.h"
#include "terminal/usbthread.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using devsim::Clock;

constexpr std::size_t WarmUpBlocks = 10;
constexpr std::size_t Blocks = WarmUpBlocks + 1000;
constexpr int Replugs = 50;

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::string debugLine(std::size_t number)
{
    char line[80];
    std::snprintf(line, sizeof line,
                  "[%8zu.000] latency probe: block=%zu vbat=3.30V temp=24.5C\r\n", number, number);
    return line;
}

// Offers the device one line at a time and notes when each is in the log: whenever the GUI
// thread has nothing left to do and would sleep, which is right after the block hand-off
// (and the paint it caused) ran. The next line is offered only then, so every poll that
// brings data brings exactly one line, and the n-th such answer is the n-th change seen.
class LatencyProbe
{
public:
    LatencyProbe(const LogView &memo, devsim::Device &device, std::function<void()> done)
        : m_memo(memo), m_device(device), m_done(std::move(done))
    {
        m_device.queueOutput(debugLine(0));
        m_connection =
            QObject::connect(QAbstractEventDispatcher::instance(),
                             &QAbstractEventDispatcher::aboutToBlock, [this] { check(); });
    }

    const std::vector<Clock::time_point> &shownAt() const { return m_shownAt; }

private:
    void check()
    {
        const qsizetype lines = m_memo.lineCount();
        if (lines == m_seenLines)
            return;
        m_seenLines = lines;
        m_shownAt.push_back(Clock::now());
        if (m_shownAt.size() < Blocks) {
            m_device.queueOutput(debugLine(m_shownAt.size()));
            return;
        }
        QObject::disconnect(m_connection);
        m_done();
    }

    const LogView &m_memo;
    devsim::Device &m_device;
    std::function<void()> m_done;
    QMetaObject::Connection m_connection;
    qsizetype m_seenLines = 0;
    std::vector<Clock::time_point> m_shownAt;
};

std::vector<double> measureLatencies(const std::vector<devsim::Request> &requests, int device,
                                     const std::vector<Clock::time_point> &shownAt)
{
    std::vector<Clock::time_point> answered;
    for (const devsim::Request &r : requests)
        if (r.device == device && r.is(devsim::PollRequest) && r.result > 0)
            answered.push_back(r.answered);
    if (answered.size() != shownAt.size()) {
        std::fprintf(stderr, "latency: %zu blocks answered, %zu seen in the log\n", answered.size(),
                     shownAt.size());
        return {};
    }
    std::vector<double> latencies;
    for (std::size_t i = WarmUpBlocks; i < answered.size(); ++i)
        latencies.push_back(milliseconds(shownAt[i] - answered[i]));
    return latencies;
}

// Unplugs the device, leaves the poller time to notice, and plugs it in again at a random
// moment of the poller's search cycle; the delay runs from the moment the node exists. Also
// when a rescan first reached the new node, to tell the wait for a search from the rest.
struct Reconnects
{
    std::vector<double> delays;
    std::vector<double> untilSearched;
};

Reconnects replug(devsim::Machine &machine, const std::shared_ptr<devsim::Device> &device)
{
    std::mt19937 random(6666);
    std::uniform_int_distribution<int> phase(0, 49);
    Reconnects result;
    for (int i = 0; i < Replugs; ++i) {
        machine.unplug(*device);
        std::this_thread::sleep_for(200ms + std::chrono::milliseconds(phase(random)));
        machine.replug(device);
        const Clock::time_point plugged = Clock::now();
        const int number = device->number();
        Clock::time_point searched;
        Clock::time_point polled;
        const bool seen = machine.waitFor(
            [&](const std::vector<devsim::Request> &log) {
                for (auto r = log.rbegin(); r != log.rend() && r->time >= plugged; ++r) {
                    if (r->device != number)
                        continue;
                    searched = r->time;
                    if (r->is(devsim::PollRequest))
                        polled = r->time;
                }
                return polled != Clock::time_point{};
            },
            5s);
        if (!seen) {
            std::fprintf(stderr, "reconnect: no poll request within 5 s of a plug\n");
            return {};
        }
        result.delays.push_back(milliseconds(polled - plugged));
        result.untilSearched.push_back(milliseconds(searched - plugged));
    }
    return result;
}

// The thread of this process that runs at idle priority: the poller. 0 if there is none.
pid_t idleThread()
{
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // After the name in parentheses, the fields from the third on; the policy is the 41st.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int number = 3; number <= 41 && fields >> field; ++number) {
        }
        if (std::stoi(field) == SCHED_IDLE)
            return std::stoi(task.path().filename());
    }
    return 0;
}

// Its time on a processor and waiting for one, from /proc/self/task/TID/schedstat.
void reportWaits(pid_t thread, const char *policy)
{
    std::ifstream schedstat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    double running = 0;
    double waiting = 0;
    long slices = 0;
    schedstat >> running >> waiting >> slices;
    std::fprintf(stderr,
                 "poller thread %d (%s): %.0f ms on a processor, %.0f ms waiting for one "
                 "over %ld runs, %.2f ms a run\n",
                 thread, policy, running / 1e6, waiting / 1e6, slices,
                 waiting / 1e6 / std::max(1L, slices));
}

// While the device is away only the root hub is called, in one burst per rescan, 50 ms
// apart plus the rescan itself: how long the rescans took from the first call on a node to
// the last, and their period (not across a spell with the device connected).
void reportRescans(const std::vector<devsim::Request> &requests)
{
    std::vector<double> spans;
    std::vector<double> periods;
    Clock::time_point first;
    Clock::time_point last;
    bool connectedSince = false;
    for (const devsim::Request &r : requests) {
        if (r.device != 1) {
            connectedSince = true;
            continue;
        }
        if (first == Clock::time_point{} || r.time - last > 25ms) {
            if (first != Clock::time_point{}) {
                spans.push_back(milliseconds(last - first));
                if (!connectedSince)
                    periods.push_back(milliseconds(r.time - first));
            }
            first = r.time;
            connectedSince = false;
        }
        last = r.time;
    }
    std::fprintf(stderr,
                 "rescans: %zu, each %.1f ms (p50) %.1f ms (p99) from first to last call on a "
                 "node, started every %.1f ms (p50) %.1f ms (p99)\n",
                 spans.size(), percentile(spans, 0.5), percentile(spans, 0.99),
                 percentile(periods, 0.5), percentile(periods, 0.99));
}

void printPercentiles(const char *name, const std::vector<double> &samples)
{
    for (const auto &[suffix, share] : {std::pair{"_p50", 0.50}, std::pair{"_p99", 0.99}})
        printFigure(std::string(name) + suffix, percentile(samples, share), "ms");
}

} // namespace

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// The processor time of the calling thread from the kernel's count, which also holds what no
// event handler sees: waiting for events and waking up.
double threadRunSeconds()
{
    std::ifstream schedstat("/proc/self/task/" + std::to_string(gettid()) + "/schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds / 1e9;
}

// Times every event the GUI thread delivers from the event loop (not those sent from inside
// another), on the thread's own processor clock, by what it is for.
class TimedApplication : public QApplication
{
public:
    enum Kind
    {
        Handoff,
        Frame,
        Other
    };

    using QApplication::QApplication;

    // What the events for a frame go to: the log view's frame timer and the window's paint.
    void watch(const QObject *handoffs, const QObject *view)
    {
        m_handoffs = handoffs;
        m_view = view;
    }
    void start()
    {
        m_spent.clear();
        m_handoffCount = m_paintCount = 0;
        m_timing = true;
    }
    void stop() { m_timing = false; }
    double spent(Kind kind) const { return m_spent.contains(kind) ? m_spent.at(kind) : 0; }
    long handoffs() const { return m_handoffCount; }
    // A frame is the frame timer and the paint it causes; the paints count them.
    long frames() const { return m_paintCount; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_timing || m_depth > 0)
            return QApplication::notify(receiver, event);
        const Kind kind = kindOf(receiver, event);
        ++m_depth;
        const double start = threadSeconds();
        const bool result = QApplication::notify(receiver, event);
        m_spent[kind] += threadSeconds() - start;
        --m_depth;
        m_handoffCount += kind == Handoff;
        m_paintCount += event->type() == QEvent::UpdateRequest;
        return result;
    }

private:
    Kind kindOf(const QObject *receiver, const QEvent *event) const
    {
        if (event->type() == QEvent::MetaCall && receiver == m_handoffs)
            return Handoff;
        if (event->type() == QEvent::UpdateRequest ||
            (event->type() == QEvent::Timer && receiver == m_view))
            return Frame;
        return Other;
    }

    const QObject *m_handoffs = nullptr;
    const QObject *m_view = nullptr;
    bool m_timing = false;
    int m_depth = 0;
    std::map<Kind, double> m_spent;
    long m_handoffCount = 0;
    long m_paintCount = 0;
};

int stream(int argc, char **argv, bool hex, int seconds)
{
    devsim::Machine machine;
    const devsim::Activity activity = devsim::findScenario("stream")(machine);
    TimedApplication app(argc, argv);
    const FormPtr<TForm1> form = createForm<TForm1>();
    form->CheckBox1->setChecked(hex);
    form->showCentred();
    app.watch(USBThread, form->Memo1);
    std::jthread device(activity);
    const std::string mode = hex ? "stream_hex" : "stream";
    double runStart = 0;
    // Start-up (fonts, the first search, the first paint) is over after a few seconds.
    QTimer::singleShot(3s, &app, [&] {
        runStart = threadRunSeconds();
        app.start();
    });
    QTimer::singleShot(3s + std::chrono::seconds(seconds), &app, [&] {
        app.stop();
        const double total = threadRunSeconds() - runStart;
        using Kind = TimedApplication::Kind;
        const double inEvents =
            app.spent(Kind::Handoff) + app.spent(Kind::Frame) + app.spent(Kind::Other);
        printFigure(mode + "_handoffs_per_s", double(app.handoffs()) / seconds, "/s");
        printFigure(mode + "_frames_per_s", double(app.frames()) / seconds, "/s");
        printFigure(mode + "_gui_us_per_handoff",
                    app.spent(Kind::Handoff) * 1e6 / std::max(1L, app.handoffs()), "us");
        printFigure(mode + "_gui_us_per_frame",
                    app.spent(Kind::Frame) * 1e6 / std::max(1L, app.frames()), "us");
        printFigure(mode + "_gui_other_events_pct", app.spent(Kind::Other) / seconds * 100, "%");
        printFigure(mode + "_gui_event_loop_pct", (total - inEvents) / seconds * 100, "%");
        QCoreApplication::quit();
    });
    const int status = app.exec();
    device.request_stop();
    return status;
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "stream") == 0)
        return stream(argc, argv, std::strcmp(argv[2], "hex") == 0, std::atoi(argv[3]));
    // The machine comes before the device link's usb_init().
    devsim::Machine machine;
    const std::shared_ptr<devsim::Device> device = machine.plug();
    const int latencyDevice = device->number();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool normalPriority = argc == 2 && std::strcmp(argv[1], "--poller-normal-priority") == 0;

    std::vector<double> latencies;
    Reconnects reconnected;
    std::jthread reconnects;
    {
        const FormPtr<TForm1> form = createForm<TForm1>();
        form->showCentred();
        const pid_t poller = idleThread();
        if (normalPriority) {
            const sched_param normal{};
            sched_setscheduler(poller, SCHED_OTHER, &normal);
        }
        LatencyProbe probe(*form->Memo1, *device, [&] {
            reconnects = std::jthread([&] {
                reconnected = replug(machine, device);
                QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            });
        });
        // A poller that stopped would leave the run waiting for ever.
        QTimer::singleShot(240s, &app, [] {
            std::fprintf(stderr, "link bench: gave up after 240 s\n");
            QCoreApplication::exit(1);
        });
        if (app.exec() != 0)
            return 1;
        reconnects.join();
        if (poller != 0)
            reportWaits(poller, normalPriority ? "SCHED_OTHER" : "SCHED_IDLE");
        latencies = measureLatencies(machine.requests(), latencyDevice, probe.shownAt());
    }
    reportRescans(machine.requests());
    if (latencies.empty() || reconnected.delays.empty())
        return 1;
    printPercentiles("latency_ms", latencies);
    printPercentiles("reconnect_ms", reconnected.delays);
    std::fprintf(
        stderr, "reconnect: a rescan reached the new node after %.1f ms (p50), %.1f ms (p99)\n",
        percentile(reconnected.untilSearched, 0.5), percentile(reconnected.untilSearched, 0.99));
    return 0;
}
