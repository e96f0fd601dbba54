// SPDX-License-Identifier: MIT
// The terminal in this process over the emulated machine: the real window, poller and
// device link on the real libusb 0.1, the device simulated by devsim on umockdev's usbdevfs or
// the kernel's (DEVSIM_TRANSPORT). One machine serves the whole run (libusb is initialised once
// per window, after the machine exists).
#pragma once

#include "devsim/machine.h"
#include "handlespy.h"
#include "terminal/main.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using devsim::Call;
using devsim::Clock;
using devsim::Request;

const QString Connected = QStringLiteral("Устройство подключено");
const QString NotConnected = QStringLiteral("Устройство не подключено!");

devsim::Machine &machine();

// The descriptors the terminal holds on the node of the device it polls: libusb's handle, and
// the device link's own, locked, which keeps every other terminal off the device.
constexpr int NodeDescriptorsWhileConnected = 2;

// What this process holds open that a leak of the terminal's or of the devices' would leave:
// device nodes (usbfs's, or umockdev's emulated ones in its testbed), sockets and files, each by
// where its /proc/self/fd link points. Event descriptors and pipes are left out: Qt and GLib
// keep one for every thread, and their pools start and end threads as they please.
using Descriptors = std::multiset<std::string>;
Descriptors openDescriptors();
// Those in `now` that `before` does not hold, each after its kind, one a line; empty if none.
std::string leftOpen(const Descriptors &before, const Descriptors &now);
// This process's resident memory in bytes.
long residentBytes();

// What the status bar names the board by: its bus and number as libusb's records give them,
// which are the node's, /dev/bus/usb/BBB/DDD.
QString boardOf(const devsim::Device &device);

// The requests that reached the node of device number `device`.
std::vector<Request> onNode(const std::vector<Request> &requests, int device);
std::vector<Request> polls(const std::vector<Request> &requests, int device);

class TerminalTest : public ::testing::Test
{
protected:
    void SetUp() override;
    // Destroys the window and unplugs this test's devices, then checks that every handle
    // was closed exactly once, nothing holds a node and the descriptors are back.
    void TearDown() override;

    std::shared_ptr<devsim::Device> plug();
    void start();
    void showWithFocusOnTheLog();
    QString status() const;
    // Processes the window's events until condition holds; false on time-out.
    static bool waitUntil(const std::function<bool()> &condition,
                          std::chrono::milliseconds timeout = 15s);
    bool waitForStatus(const QString &text, std::chrono::milliseconds timeout = 15s);
    // Status texts as the window shows them, one entry per change seen, until count changes
    // were seen or the time ran out.
    std::vector<QString> statusChanges(std::size_t count, std::chrono::milliseconds timeout);
    // Waits until the device's output is all fetched and shown: a poll after the last one
    // that brought data answered with nothing.
    bool waitUntilDrained(const devsim::Device &device, std::chrono::milliseconds timeout = 30s);
    // Requests, searches and handle events of this test.
    std::vector<Request> requests() const;
    std::vector<handlespy::Event> searches() const;
    std::vector<handlespy::Event> opens() const;
    handlespy::Lives handleLives() const;

    FormPtr<TForm1> form;
    // A refused open leaks a descriptor in umockdev's preload, not ours.
    bool checkDescriptors = true;

private:
    std::size_t m_firstRequest = 0;
    std::size_t m_firstHandleEvent = 0;
    Descriptors m_descriptors;
    std::vector<std::shared_ptr<devsim::Device>> m_devices;
};

} // namespace e2e
