// SPDX-License-Identifier: MIT
// The kernel's runtime power management of one USB device, through its sysfs directory
// (/sys/bus/usb/devices/NAME/power): whether the kernel may suspend it when idle, and how much
// of a spell it spent suspended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class UsbPower
{
public:
    explicit UsbPower(std::string name);
    // The device at that bus and device number; throws std::runtime_error when there is none.
    static UsbPower at(int bus, int number);
    // The root hubs, one per bus.
    static std::vector<UsbPower> rootHubs();

    const std::string &name() const { return m_name; }
    // Lets the kernel suspend the device once it has been idle for the delay (control "auto").
    // Both throw std::runtime_error when the kernel refuses.
    void allowAutosuspend(std::chrono::milliseconds delay) const;
    void setControl(const std::string &control) const; // "auto", or "on": kept active
    std::string control() const;
    std::string autosuspendDelay() const; // in ms
    std::string status() const;           // "active", "suspended", "suspending", ...
    double suspendedMs() const;           // runtime_suspended_time: the total so far

private:
    std::string read(const std::string &file) const;

    std::string m_name;
};

// What one device did while watched.
struct SuspendShare
{
    double byTime = 0;    // share of the spell in runtime_suspended_time, 0 to 1
    double bySamples = 0; // share of the samples of runtime_status that said "suspended"
    int suspends = 0;     // changes from another status to "suspended" between samples
    std::string statuses; // every status seen, in order of first sight
};

// Watches the devices for the spell, sampling each one's status every 20 ms.
std::vector<SuspendShare> watchSuspends(const std::vector<UsbPower> &devices,
                                        std::chrono::milliseconds spell);
