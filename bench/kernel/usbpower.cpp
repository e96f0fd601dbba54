// SPDX-License-Identifier: MIT
#include "usbpower.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

const std::filesystem::path Devices = "/sys/bus/usb/devices";

// A file that cannot be opened or is empty gives an empty string, not an error.
std::string firstLine(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The flush hands the value to the kernel while the stream can still be checked; left to the
// destructor, a refused write would go unnoticed.
void write(const std::filesystem::path &path, const std::string &value)
{
    std::ofstream out(path);
    out << value << std::flush;
    if (!out)
        throw std::runtime_error("the kernel refused " + value + " for " + path.string());
}

} // namespace

UsbPower::UsbPower(std::string name) : m_name(std::move(name)) {}

UsbPower UsbPower::at(int bus, int number)
{
    for (const auto &entry : std::filesystem::directory_iterator(Devices)) {
        // Interfaces (1-1:1.0) have a bus number too, but no device number.
        const std::filesystem::path devnum = entry.path() / "devnum";
        if (std::filesystem::exists(devnum) &&
            firstLine(entry.path() / "busnum") == std::to_string(bus) &&
            firstLine(devnum) == std::to_string(number))
            return UsbPower(entry.path().filename());
    }
    throw std::runtime_error("no USB device " + std::to_string(bus) + ":" + std::to_string(number) +
                             " in " + Devices.string());
}

std::vector<UsbPower> UsbPower::rootHubs()
{
    std::vector<UsbPower> hubs;
    // Linux names a root hub usb1, usb2 and so on, while devices behind it are named by bus and
    // port, such as 1-1, so the prefix picks out the hubs.
    for (const auto &entry : std::filesystem::directory_iterator(Devices))
        if (entry.path().filename().string().starts_with("usb"))
            hubs.emplace_back(entry.path().filename());
    return hubs;
}

// The delay goes in before control becomes auto, so the device does not start to suspend under its
// former delay.
void UsbPower::allowAutosuspend(std::chrono::milliseconds delay) const
{
    const std::filesystem::path power = Devices / m_name / "power";
    write(power / "autosuspend_delay_ms", std::to_string(delay.count()));
    setControl("auto");
}

// The kernel takes "on" to keep the device awake and "auto" to let it suspend when idle.
void UsbPower::setControl(const std::string &control) const
{
    write(Devices / m_name / "power" / "control", control);
}

std::string UsbPower::control() const
{
    return read("control");
}

std::string UsbPower::autosuspendDelay() const
{
    return read("autosuspend_delay_ms");
}

std::string UsbPower::status() const
{
    return read("runtime_status");
}

double UsbPower::suspendedMs() const
{
    // The kernel's running total in milliseconds, so only the difference of two readings tells
    // about a spell. An empty reading makes stod throw.
    return std::stod(read("runtime_suspended_time"));
}

std::string UsbPower::read(const std::string &file) const
{
    return firstLine(Devices / m_name / "power" / file);
}

// Gives one share per device, in the order of devices, by two measures: the kernel's own suspended
// time and the status sampled every 20 ms. The spell must be longer than zero, or there are no
// samples to divide by.
std::vector<SuspendShare> watchSuspends(const std::vector<UsbPower> &devices,
                                        std::chrono::milliseconds spell)
{
    using Clock = std::chrono::steady_clock;
    std::vector<SuspendShare> shares(devices.size());
    std::vector<double> suspendedBefore;
    std::vector<std::string> last(devices.size());
    // The spell holds both readings of the suspended time.
    const Clock::time_point start = Clock::now();
    for (const UsbPower &device : devices)
        suspendedBefore.push_back(device.suspendedMs());
    long samples = 0;
    // Each wake-up is set from the start, not from the last reading, so slow reads do not add up:
    // a 10 s spell takes 500 samples.
    for (Clock::time_point next = start; next < start + spell;
         next += std::chrono::milliseconds(20)) {
        std::this_thread::sleep_until(next);
        ++samples;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const std::string status = devices[i].status();
            SuspendShare &share = shares[i];
            share.bySamples += status == "suspended";
            // Counts changes into suspended; the first sample has nothing before it and never
            // counts. Active, suspended, suspended, active, suspended gives 2 suspends and a
            // bySamples of 3/5. A suspend that falls between two samples is missed.
            share.suspends += status == "suspended" && !last[i].empty() && last[i] != status;
            if (share.statuses.find(status) == std::string::npos)
                share.statuses += (share.statuses.empty() ? "" : ",") + status;
            last[i] = status;
        }
    }
    std::vector<double> suspendedAfter;
    for (const UsbPower &device : devices)
        suspendedAfter.push_back(device.suspendedMs());
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // With 6000 ms more on the kernel's counter after 10000 ms, the share is 0.6.
        shares[i].byTime = (suspendedAfter[i] - suspendedBefore[i]) / elapsedMs;
        shares[i].bySamples /= static_cast<double>(samples);
    }
    return shares;
}
