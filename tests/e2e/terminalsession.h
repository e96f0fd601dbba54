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

// Descriptors this process holds open, less the one each of Qt's pool threads keeps (and what
// they all refer to, one a line), and its resident memory in bytes.
int openDescriptors();
std::string descriptorTargets();
long residentBytes();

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
    int m_descriptors = 0;
    std::vector<std::shared_ptr<devsim::Device>> m_devices;
};

} // namespace e2e
