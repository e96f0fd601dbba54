// SPDX-License-Identifier: MIT
// The real window and poller on a real kernel's USB stack: the emulated device is attached to
// vhci-hcd over USB/IP (DEVSIM_TRANSPORT=usbip, as root), and libusb 0.1 meets it through the
// kernel's own usbfs. Run it in a guest (bench/kernel/run-in-guest.sh). It prints one line
// "name value unit" per figure, and what they are made of on stderr:
// - the poll cadence at the device, without and with a block in every answer;
// - a key request's round trip as the GUI thread sees it, and one made behind a poll that the
//   device leaves unanswered;
// - reconnection after a re-plug, from the attach and from the node's appearance;
// - recovery after a stalled poll and after a poll that timed out;
// - the search's cost while the device is away (with --search-only, that alone);
// - whether that search keeps another device on the bus from suspending.
// Nothing is asserted: it ends with 1 only when a figure could not be measured at all.
#include "bench/kernel/libusbcalls.h"
#include "bench/kernel/usbpower.h"
#include "bench/terminal/figures.h"
#include "devsim/machine.h"
#include "logview/logview.h"
#include "terminal/main.h"
#include "terminal/usbthread.h"
#include "usb/debugchannel.h"

#include <QApplication>

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using devsim::Clock;
using devsim::Request;

// The first polls of a spell are left out: the emulated processor first translates the code
// that they run.
constexpr std::size_t WarmUpPolls = 10;
constexpr std::size_t CadencePolls = 100;
constexpr int Keys = 100;
constexpr int SilentKeys = 2;
constexpr int Replugs = 10;
constexpr int Stalls = 5;
constexpr int Timeouts = 3;
constexpr auto SearchSpell = 5s;
constexpr auto SuspendSpell = 10s;
constexpr auto AutosuspendDelay = 200ms;
// Another device on the bus, of no interest to the terminal.
constexpr std::uint16_t OtherVendor = 0x1234;
constexpr std::uint16_t OtherProduct = 0x0001;
// Enough for anything the poller does on an emulated processor, a 5 s time-out included.
constexpr auto Patience = 30s;

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void printSpread(const std::string &name, const std::vector<double> &samples, bool withMax)
{
    printFigure(name + "_p50", percentile(samples, 0.50), "ms");
    printFigure(name + "_p95", percentile(samples, 0.95), "ms");
    if (withMax)
        printFigure(name + "_max", percentile(samples, 1.0), "ms");
}

// The thread of this process with that name (what the kernel's messages and ps -L show).
pid_t threadNamed(const std::string &name)
{
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name)
            return std::stoi(task.path().filename());
    }
    return 0;
}

// The processor time the kernel counted for a thread of this process.
double threadRunSeconds(pid_t thread)
{
    std::ifstream schedstat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds / 1e9;
}

// Debug output of that many bytes, in lines that end in CR LF.
std::string debugLines(std::size_t bytes)
{
    std::string lines;
    for (std::size_t number = 0; lines.size() < bytes; ++number) {
        char line[65];
        std::snprintf(line, sizeof line, "[%8zu.000] cadence probe: vbat=3.30V temp=24.5C ok\r\n",
                      number);
        lines += line;
    }
    lines.resize(bytes);
    return lines;
}

struct Found
{
    std::size_t entry = 0;
    Request request;
};

class KernelBench
{
public:
    KernelBench(devsim::Machine &machine, QApplication &app) : m_machine(machine), m_app(app) {}

    void searchOnly()
    {
        startTerminal();
        measureSearch();
    }

    void everything()
    {
        measureOtherDeviceSuspends();
        measureSearch();
        m_device = m_machine.plug();
        awaitPoll(0, answered, "first poll");
        measureCadence(false);
        measureCadence(true);
        measureKeys();
        measureKeysBehindSilentPoll();
        measureRecovery();
        measureReplugs();
    }

    // On the GUI thread, after the event loop.
    void stopTerminal() { m_form.reset(); }

private:
    void onGui(const std::function<void()> &job)
    {
        QMetaObject::invokeMethod(&m_app, job, Qt::BlockingQueuedConnection);
    }

    void startTerminal()
    {
        onGui([this] {
            m_form = createForm<TForm1>();
            m_form->showCentred();
        });
        const Clock::time_point end = Clock::now() + Patience;
        while ((m_poller = threadNamed("USBThread")) == 0) {
            if (Clock::now() > end)
                throw std::runtime_error("no thread named USBThread in this process");
            std::this_thread::sleep_for(10ms);
        }
    }

    // The first request from entry `from` on that is a poll at the debug device's current
    // number and matches; throws, naming what was awaited, when none comes.
    Found awaitPoll(std::size_t from, const std::function<bool(const Request &)> &matches,
                    const char *what)
    {
        const int device = m_device->number();
        Found found;
        const bool seen = m_machine.waitFor(
            [&](const std::vector<Request> &log) {
                for (std::size_t i = from; i < log.size(); ++i)
                    if (log[i].device == device && log[i].is(devsim::PollRequest) &&
                        matches(log[i])) {
                        found = {i, log[i]};
                        return true;
                    }
                return false;
            },
            Patience);
        if (!seen)
            throw std::runtime_error(std::string("no ") + what + " at the device within " +
                                     std::to_string(Patience.count()) + " s");
        return found;
    }

    static bool answered(const Request &r) { return !r.pending() && r.result >= 0; }
    static bool failed(const Request &r) { return !r.pending() && r.result < 0; }

    // From one poll to the next at the device, with empty answers (no hand-off) or with a
    // full block in each (a hand-off each); and what the poller thread saw of its transfers.
    void measureCadence(bool blocks)
    {
        const std::size_t from = m_machine.requestCount();
        const std::size_t transfersFrom = libusbcalls::transferCount();
        if (blocks)
            m_device->queueOutput(
                debugLines((WarmUpPolls + CadencePolls + 2) * USBPollRequest.length));
        std::vector<Request> polls;
        Found last{from, {}};
        while (polls.size() <= WarmUpPolls + CadencePolls) {
            last = awaitPoll(last.entry + (polls.empty() ? 0 : 1), answered, "answered poll");
            polls.push_back(last.request);
        }
        polls.erase(polls.begin(), polls.begin() + WarmUpPolls);
        std::vector<double> intervals;
        for (std::size_t i = 1; i < polls.size(); ++i)
            if (!blocks || (polls[i - 1].result == USBPollRequest.length &&
                            polls[i].result == USBPollRequest.length))
                intervals.push_back(milliseconds(polls[i].time - polls[i - 1].time));
        if (intervals.size() < CadencePolls / 2)
            throw std::runtime_error("too few polls with full blocks for the cadence");
        const std::string name =
            blocks ? "kernel_poll_interval_block_ms" : "kernel_poll_interval_ms";
        printSpread(name, intervals, true);

        // The poll transfers as the poller made them: the interval is the transfer, the time
        // between one transfer's end and the next one's start (the sleep, and the hand-off when
        // a block came) and whatever the processor kept the poller waiting.
        std::vector<double> durations;
        std::vector<double> between;
        const std::vector<libusbcalls::Transfer> transfers = libusbcalls::transfers(transfersFrom);
        const libusbcalls::Transfer *previous = nullptr;
        for (const libusbcalls::Transfer &t : transfers) {
            if (t.requestType != devsim::PollRequest.requestType || t.end < polls.front().time ||
                t.start > polls.back().answered)
                continue;
            durations.push_back(milliseconds(t.end - t.start));
            if (previous)
                between.push_back(milliseconds(t.start - previous->end));
            previous = &t;
        }
        std::fprintf(stderr,
                     "%s: %zu intervals; poll transfer at the poller %.2f ms (p50) %.2f ms "
                     "(p95), from one transfer's end to the next one's start %.2f ms (p50) "
                     "%.2f ms (p95)\n",
                     name.c_str(), intervals.size(), percentile(durations, 0.5),
                     percentile(durations, 0.95), percentile(between, 0.5),
                     percentile(between, 0.95));
    }

    // The key handler on the GUI thread, timed there.
    double typeKey(char key)
    {
        double elapsed = 0;
        onGui([&] {
            const Clock::time_point start = Clock::now();
            m_form->Memo1KeyPress(m_form->Memo1, key);
            elapsed = milliseconds(Clock::now() - start);
        });
        return elapsed;
    }

    // Keys at random moments of the poll cycle, the device answering normally.
    void measureKeys()
    {
        std::mt19937 random(6666);
        std::uniform_int_distribution<int> pause(0, 100);
        const std::size_t keysBefore = m_device->keys().size();
        std::vector<double> roundTrips;
        for (int i = 0; i < Keys; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            roundTrips.push_back(typeKey(static_cast<char>('a' + i % 26)));
        }
        const std::size_t arrived = m_device->keys().size() - keysBefore;
        if (arrived != Keys)
            throw std::runtime_error(std::to_string(arrived) + " of " + std::to_string(Keys) +
                                     " keys reached the device");
        printSpread("kernel_key_ms", roundTrips, true);
    }

    // The device leaves the next poll unanswered (the later ones are answered again); returns
    // that poll once it waits at the device.
    Found holdNextPoll()
    {
        m_device->setPollAnswer(devsim::Answer::Silent);
        // Every poll recorded from now on meets the silent device. The record holds a poll from
        // its arrival, a moment before the device decides: one still waiting a while later is
        // held, and the device may answer the next ones again.
        std::size_t from = m_machine.requestCount();
        Found waiting;
        do {
            waiting = awaitPoll(from, &Request::pending, "poll left waiting");
            from = waiting.entry + 1;
            std::this_thread::sleep_for(100ms);
        } while (!m_machine.requests(waiting.entry).front().pending());
        m_device->setPollAnswer(devsim::Answer::Normal);
        return waiting;
    }

    // For information: on USB/IP endpoint 0 answers one transfer at a time: a key typed
    // while a poll waits for its answer waits for the poll's time-out.
    void measureKeysBehindSilentPoll()
    {
        std::vector<double> roundTrips;
        for (int i = 0; i < SilentKeys; ++i) {
            const Found held = holdNextPoll();
            std::this_thread::sleep_until(held.request.time + 1s);
            roundTrips.push_back(typeKey('k'));
            awaitPoll(held.entry + 1, answered, "poll after the time-out");
        }
        printFigure("kernel_key_behind_silent_poll_ms_p50", percentile(roundTrips, 0.5), "ms");
        std::fprintf(stderr, "keys typed 1 s after a poll that the device left unanswered\n");
    }

    // From the failed poll's answer to the next answered poll, after a stall and after a
    // time-out.
    void measureRecovery()
    {
        std::vector<double> afterStall;
        for (int i = 0; i < Stalls; ++i) {
            const std::size_t from = m_machine.requestCount();
            m_device->setPollAnswer(devsim::Answer::Stall);
            const Found stalled = awaitPoll(
                from, [](const Request &r) { return failed(r) && r.error == EPIPE; },
                "stalled poll");
            m_device->setPollAnswer(devsim::Answer::Normal);
            const Found next = awaitPoll(stalled.entry + 1, answered, "poll after a stall");
            afterStall.push_back(milliseconds(next.request.time - stalled.request.answered));
        }
        std::vector<double> afterTimeout;
        std::vector<double> timeouts;
        for (int i = 0; i < Timeouts; ++i) {
            const Found held = holdNextPoll();
            const Found given = awaitPoll(held.entry, failed, "poll given up");
            const Found next = awaitPoll(given.entry + 1, answered, "poll after a time-out");
            timeouts.push_back(milliseconds(given.request.answered - held.request.time));
            afterTimeout.push_back(milliseconds(next.request.time - given.request.answered));
        }
        printFigure("kernel_recovery_after_stall_ms_p50", percentile(afterStall, 0.5), "ms");
        printFigure("kernel_recovery_after_timeout_ms_p50", percentile(afterTimeout, 0.5), "ms");
        printFigure("kernel_poll_timeout_ms_p50", percentile(timeouts, 0.5), "ms");
    }

    // The cable pulled, and plugged in again after a random part of a search cycle: until
    // the first poll of the new connection, from the attach and from the node's appearance.
    void measureReplugs()
    {
        std::mt19937 random(1001);
        std::uniform_int_distribution<int> phase(0, 49);
        std::vector<double> fromAttach;
        std::vector<double> fromNode;
        for (int i = 0; i < Replugs; ++i) {
            m_machine.unplug(*m_device);
            std::this_thread::sleep_for(200ms + std::chrono::milliseconds(phase(random)));
            const std::size_t from = m_machine.requestCount();
            const Clock::time_point attach = Clock::now();
            m_machine.replug(m_device);
            const Clock::time_point node = Clock::now();
            const Found first = awaitPoll(from, answered, "poll after a re-plug");
            fromAttach.push_back(milliseconds(first.request.time - attach));
            fromNode.push_back(milliseconds(first.request.time - node));
        }
        printSpread("kernel_reconnect_from_node_ms", fromNode, false);
        printSpread("kernel_reconnect_from_attach_ms", fromAttach, false);
    }

    // While no debug device is there: what each search costs the poller thread, with the
    // root hubs as the kernel keeps them (suspended when idle: each search then resumes them,
    // and their suspended share of the spell tells how often) and kept active.
    void measureSearch()
    {
        const std::vector<UsbPower> hubs = UsbPower::rootHubs();
        const std::string name = "kernel_search_" + std::to_string(hubs.size()) + "hubs_";
        std::this_thread::sleep_for(1s);
        const std::string hubCount = std::to_string(hubs.size()) + " root hubs";
        const std::vector<SuspendShare> suspends =
            measureSearchSpell(name, hubCount + " as the kernel keeps them", hubs);
        double suspended = 0;
        for (const SuspendShare &share : suspends)
            suspended += share.byTime;
        printFigure(name + "root_hubs_suspended_pct",
                    suspended / static_cast<double>(hubs.size()) * 100, "%");
        std::vector<std::string> controls;
        for (const UsbPower &hub : hubs) {
            controls.push_back(hub.control());
            hub.setControl("on");
        }
        std::this_thread::sleep_for(1s);
        measureSearchSpell(name + "kept_active_", hubCount + " kept active", hubs);
        for (std::size_t i = 0; i < hubs.size(); ++i)
            hubs[i].setControl(controls[i]);
    }

    // One spell of searches, its figures named from prefix on; watches the root hubs meanwhile.
    std::vector<SuspendShare> measureSearchSpell(const std::string &prefix,
                                                 const std::string &label,
                                                 const std::vector<UsbPower> &hubs)
    {
        const std::size_t from = libusbcalls::rescanCount();
        const double runBefore = threadRunSeconds(m_poller);
        const Clock::time_point start = Clock::now();
        const std::vector<SuspendShare> suspends = watchSuspends(hubs, SearchSpell);
        const double run = threadRunSeconds(m_poller) - runBefore;
        const double spell = std::chrono::duration<double>(Clock::now() - start).count();
        const std::vector<libusbcalls::Rescan> rescans = libusbcalls::rescans(from);
        if (rescans.size() < 2)
            throw std::runtime_error("the poller did not search while the device was away");
        std::vector<double> wall;
        std::vector<double> cpu;
        std::vector<double> periods;
        for (std::size_t i = 0; i < rescans.size(); ++i) {
            wall.push_back(milliseconds(rescans[i].end - rescans[i].start));
            cpu.push_back(rescans[i].cpuSeconds * 1e3);
            if (i > 0)
                periods.push_back(milliseconds(rescans[i].start - rescans[i - 1].start));
        }
        const double searches = static_cast<double>(rescans.size());
        printFigure(prefix + "thread_cpu_ms_per_search", run * 1e3 / searches, "ms");
        printFigure(prefix + "cpu_ms_p50", percentile(cpu, 0.5), "ms");
        printFigure(prefix + "wall_ms_p50", percentile(wall, 0.5), "ms");
        printFigure(prefix + "wall_ms_p95", percentile(wall, 0.95), "ms");
        printFigure(prefix + "thread_cpu_pct", run / spell * 100, "%");
        printFigure(prefix + "per_s", searches / spell, "/s");
        int hubSuspends = 0;
        for (const SuspendShare &share : suspends)
            hubSuspends += share.suspends;
        std::fprintf(stderr,
                     "search with %s: %zu searches in %.1f s, one every %.1f ms (p50); the "
                     "poller thread ran %.0f ms of them; the root hubs were seen suspending %d "
                     "times\n",
                     label.c_str(), rescans.size(), spell, percentile(periods, 0.5), run * 1e3,
                     hubSuspends);
        return suspends;
    }

    // Another device allowed to suspend when idle: how much of a spell it and the root
    // hubs spend suspended, first with no program on the bus, then with the window and its
    // poller searching for the absent debug device.
    void measureOtherDeviceSuspends()
    {
        const std::shared_ptr<devsim::Device> other = m_machine.plug(OtherVendor, OtherProduct);
        const UsbPower power = UsbPower::at(other->bus(), other->number());
        power.allowAutosuspend(AutosuspendDelay);
        std::vector<UsbPower> watched{power};
        for (const UsbPower &hub : UsbPower::rootHubs())
            watched.push_back(hub);
        std::this_thread::sleep_for(1s);
        const std::vector<SuspendShare> without = watchSuspends(watched, SuspendSpell);
        startTerminal();
        std::this_thread::sleep_for(1s);
        const std::size_t searchesBefore = libusbcalls::rescanCount();
        const std::vector<SuspendShare> with = watchSuspends(watched, SuspendSpell);
        if (libusbcalls::rescanCount() == searchesBefore)
            throw std::runtime_error(
                "the poller did not search while the other device was watched");
        printFigure("kernel_other_device_suspended_pct_alone", without[0].byTime * 100, "%");
        printFigure("kernel_other_device_suspended_pct_searching", with[0].byTime * 100, "%");
        for (std::size_t i = 0; i < watched.size(); ++i)
            std::fprintf(
                stderr,
                "%s (control %s, delay %s ms): suspended %.1f %% of the time (%.1f %% of the "
                "samples, %d suspends; %s) alone, %.1f %% (%.1f %%, %d; %s) with "
                "the terminal searching\n",
                watched[i].name().c_str(), watched[i].control().c_str(),
                watched[i].autosuspendDelay().c_str(), without[i].byTime * 100,
                without[i].bySamples * 100, without[i].suspends, without[i].statuses.c_str(),
                with[i].byTime * 100, with[i].bySamples * 100, with[i].suspends,
                with[i].statuses.c_str());
        m_machine.unplug(*other);
    }

    devsim::Machine &m_machine;
    QApplication &m_app;
    FormPtr<TForm1> m_form;
    pid_t m_poller = 0;
    std::shared_ptr<devsim::Device> m_device;
};

} // namespace

int main(int argc, char **argv)
{
    const bool searchOnly = argc == 2 && std::strcmp(argv[1], "--search-only") == 0;
    if (argc > 2 || (argc == 2 && !searchOnly)) {
        std::fprintf(stderr, "usage: %s [--search-only]\n", argv[0]);
        return 2;
    }
    try {
        // The machine comes before the device link's usb_init().
        devsim::Machine machine;
        if (machine.transportKind() != devsim::TransportKind::Usbip)
            throw std::runtime_error("needs the kernel's USB stack: DEVSIM_TRANSPORT=usbip");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        KernelBench bench(machine, app);
        int status = 0;
        std::thread script([&] {
            try {
                if (searchOnly)
                    bench.searchOnly();
                else
                    bench.everything();
            } catch (const std::exception &error) {
                std::fprintf(stderr, "kernel bench: %s\n", error.what());
                status = 1;
            }
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
        script.join();
        bench.stopTerminal();
        return status;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "kernel bench: %s\n", error.what());
        return 1;
    }
}
