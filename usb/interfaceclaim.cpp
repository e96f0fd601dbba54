// SPDX-License-Identifier: MIT
#include "usb/interfaceclaim.h"

#include <usb.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

const std::filesystem::path Devices = "/sys/bus/usb/devices";

// A number as libusb's records spell it ("001") and sysfs does ("1\n"); -1 if it is none.
long number(const std::string &text)
{
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && (*end == '\0' || *end == '\n') ? value : -1;
}

std::string firstLine(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

InterfaceClaim::InterfaceClaim(const struct usb_bus &bus, const struct usb_device &device)
{
    const long busNumber = number(bus.dirname);
    const long deviceNumber = number(device.filename);
    if (busNumber < 0 || deviceNumber < 0)
        return;
    // Never throws: a device that goes while we look is not found, like one never there.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(Devices, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Interfaces ("1-2:1.0") carry no numbers of their own.
        if (name.find(':') == std::string::npos &&
            number(firstLine(entry->path() / "busnum")) == busNumber &&
            number(firstLine(entry->path() / "devnum")) == deviceNumber) {
            m_name = name;
            return;
        }
    }
}

bool InterfaceClaim::heldByAnother() const
{
    if (m_name.empty())
        return false;
    // The interface's directory is named after the configuration in use: none, no interface.
    const std::string configuration = firstLine(Devices / m_name / "bConfigurationValue");
    if (number(configuration) <= 0)
        return false;
    const std::string driver =
        (Devices / (m_name + ':' + std::to_string(number(configuration)) + ".0") / "driver")
            .string();
    char target[4096];
    const ssize_t length = ::readlink(driver.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return std::filesystem::path(target).filename() == "usbfs";
}
