// SPDX-License-Identifier: MIT
#include "scenarios.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

namespace devsim {
namespace {

using namespace std::chrono_literals;

// Sleeps unless stopped first; false once stop is requested.
bool pause(std::stop_token stop, std::chrono::milliseconds time)
{
    // Nobody else can reach these locals, so nothing notifies the condition variable: only the
    // stop token or the time ends the wait. The predicate stays false so that a spurious wake-up
    // does not cut the pause short.
    std::mutex lock;
    std::condition_variable_any wakeUp;
    std::unique_lock guard(lock);
    wakeUp.wait_for(guard, stop, time, [] { return false; });
    // The result of wait_for() is no help here: it is the predicate's value, false in either case.
    return !stop.stop_requested();
}

// Can itself serve as an activity, for scenarios whose devices need no further care. The hour is
// no delay at the end, since a stop wakes the pause at once.
void waitForStop(std::stop_token stop)
{
    while (pause(stop, 1h)) {
    }
}

Activity demo(Machine &machine)
{
    static const std::array bootLog{
        "Perlatix debug firmware 1.4.2 (built Nov  3 2025 14:02:17)",
        "CPU: Cortex-M3 @ 72 MHz, RAM 20 KiB, flash 128 KiB",
        "USB: full speed, EP0 max packet 64, debug channel on vendor request 0",
        "Self-test: RAM ok, flash CRC 0x5A3C ok, ADC ok",
        // "Загрузка завершена" (boot complete) in code page 1251
        "\xC7\xE0\xE3\xF0\xF3\xE7\xEA\xE0 \xE7\xE0\xE2\xE5\xF0\xF8\xE5\xED\xE0",
        "Type into the log: the device echoes every character back.",
    };
    // The device is plugged in and its boot log queued before the activity is returned, so the
    // output is already waiting when the program starts.
    auto device = machine.plug();
    device->setEcho(true);
    for (const char *line : bootLog)
        device->queueOutput(std::string(line) + "\r\n");
    return [device](std::stop_token stop) {
        char line[96];
        // The number counts rounds and is no clock: a round with output lasts about 1.12 s, as the
        // second pause adds 120 ms.
        for (unsigned second = 1; pause(stop, 1s); ++second) {
            // The step and the pause of the loop still run, so after the second line of round 6
            // nothing comes for about 2 s. Round 28 is skipped here too, although its burst would
            // be due.
            if (second % 7 == 0) // a quiet spell: the log shows a separator after it
                continue;
            // Round 12 gives vbat 3.30 - 2 * 0.01 = 3.28 and temp 24.0 + 3 * 0.5 = 25.5.
            std::snprintf(line, sizeof line,
                          "[%6u.000] status: counter=%u vbat=%.2fV temp=%.1fC\r\n", second, second,
                          3.30 - (second % 5) * 0.01, 24.0 + (second % 9) * 0.5);
            device->queueOutput(line);
            if (!pause(stop, 120ms))
                return;
            // Round 12 gives ch0=444 and ch1=1092; the modulo keeps both below 4096.
            std::snprintf(line, sizeof line, "[%6u.120] adc: ch0=%u ch1=%u\r\n", second,
                          (second * 37) % 4096, (second * 91) % 4096);
            device->queueOutput(line);
            if (second % 4 == 0) { // a burst of binary data, for the hex view
                std::string burst;
                // The bytes can include 0: in round 24, i = 8 gives 232 + 24 = 256, masked to 0. A
                // std::string carries it, where a C string would end.
                for (unsigned i = 0; i < 48; ++i)
                    burst.push_back(static_cast<char>((i * 29 + second) & 0xFF));
                device->queueOutput(burst + "\r\n");
            }
        }
    };
}

Activity replug(Machine &machine)
{
    auto device = machine.plug();
    // The machine is captured by reference and must outlive the activity; the device is shared, so
    // the same object can go back in after each unplug.
    return [&machine, device](std::stop_token stop) {
        char line[64];
        for (unsigned tick = 1; pause(stop, 250ms); ++tick) {
            std::snprintf(line, sizeof line, "replug demo: line %u\r\n", tick);
            device->queueOutput(line);
            // Twelve lines at 250 ms: the cable is pulled about every 3 s of output.
            if (tick % 12 != 0)
                continue;
            machine.unplug(*device);
            // A stop during this second leaves the device unplugged.
            if (!pause(stop, 1s))
                return;
            machine.replug(device);
        }
    };
}

// A line every 250 ms over a bus that spoils transfers: every 2 s a poll fails with the next of
// the statuses a host controller reports, every 10 s a second's storm of them, and now and then
// an answer arrives cut short.
Activity flaky(Machine &machine)
{
    auto device = machine.plug();
    return [device](std::stop_token stop) {
        char line[64];
        // Counts the injected statuses and not the ticks, so that each failure takes the next one
        // and the list starts over at its end.
        std::size_t next = 0;
        for (unsigned tick = 1; pause(stop, 250ms); ++tick) {
            std::snprintf(line, sizeof line, "flaky demo: line %u\r\n", tick);
            device->queueOutput(line);
            if (tick % 8 == 0) {
                const int status = HostControllerStatuses[next++ % HostControllerStatuses.size()];
                // Tick 40 is 10 s in. Every multiple of 40 is one of 8 too, so the storm takes the
                // place of that tick's single failure.
                const auto span = tick % 40 == 0 ? 1000ms : 0ms;
                device->injectFault(FaultTarget::Poll, failWith(status), storm(span));
            } else if (tick % 12 == 6) {
                // Ticks 6, 18, 30 and so on, 3 s apart. None of them is divisible by 4, so no tick
                // is due for both kinds of fault.
                device->injectFault(FaultTarget::Poll, cutShort(8));
            }
        }
    };
}

Activity stall(Machine &machine)
{
    auto device = machine.plug();
    // Set before the line is queued, so no poll can fetch it in between.
    device->setPollAnswer(Answer::Stall);
    device->queueOutput("never seen: every poll is stalled\r\n");
    return waitForStop;
}

Activity silent(Machine &machine)
{
    // The returned pointer is dropped at once; on umockdev the transport's node shares the device
    // and keeps it alive. There a silent poll stays pending until its time-out or an unplug.
    machine.plug()->setPollAnswer(Answer::Silent);
    return waitForStop;
}

// Connected, with nothing to say: every poll is answered with 0 bytes.
Activity quiet(Machine &machine)
{
    machine.plug();
    return waitForStop;
}

// Debug lines of about 60 characters as fast as the poll takes them: more than 256 bytes
// wait at every poll.
Activity stream(Machine &machine)
{
    auto device = machine.plug();
    return [device](std::stop_token stop) {
        char line[96];
        unsigned number = 0;
        // Fills the queue before the first pause, so the output starts without a delay.
        do {
            // Tops the queue up to at least 1024 bytes; the last line may take it past that.
            while (device->queuedOutput() < 1024) {
                ++number;
                std::snprintf(line, sizeof line,
                              "[%8u.%03u] stream: seq=%u adc=%4u vbat=3.30V temp=24.5C\r\n",
                              number / 20, number % 20 * 50, number, (number * 37) % 4096);
                device->queueOutput(line);
            }
        } while (pause(stop, 10ms));
    };
}

Activity none(Machine &)
{
    return waitForStop;
}

// The order here is that of the usage text. The size must match the entries: one too many does not
// compile, one too few leaves an entry with an empty name and a null function.
constexpr std::array<std::pair<std::string_view, Scenario>, 8> Scenarios{{{"demo", demo},
                                                                          {"replug", replug},
                                                                          {"flaky", flaky},
                                                                          {"stall", stall},
                                                                          {"silent", silent},
                                                                          {"quiet", quiet},
                                                                          {"stream", stream},
                                                                          {"none", none}}};

} // namespace

Scenario findScenario(std::string_view name)
{
    // The match is exact and case-sensitive.
    for (const auto &[known, scenario] : Scenarios)
        if (known == name)
            return scenario;
    return nullptr;
}

std::string scenarioNames()
{
    std::string names;
    for (const auto &[known, scenario] : Scenarios) {
        // The separator goes before every name but the first.
        names += names.empty() ? "" : "|";
        names += known;
    }
    return names;
}

} // namespace devsim
