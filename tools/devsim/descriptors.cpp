// SPDX-License-Identifier: MIT
#include "descriptors.h"

namespace devsim {
namespace {

// Builds the descriptor bytes of the two emulated devices, the debug device and the root hub, and
// looks them up. Each builder assembles a device descriptor, a configuration whose total length is
// filled in afterwards, and plain strings. The strings become descriptors only when find() is
// asked for one, while nodeBytes() joins the two binary parts for reading from the node.
constexpr std::uint8_t DeviceType = 1;
constexpr std::uint8_t ConfigurationType = 2;
constexpr std::uint8_t StringType = 3;
constexpr std::uint16_t EnglishUs = 0x0409;

// USB sends words low byte first, so callers write low() before high(): 0x1D6B becomes 0x6B, 0x1D.
std::uint8_t low(std::uint16_t word)
{
    return static_cast<std::uint8_t>(word & 0xFF);
}

std::uint8_t high(std::uint16_t word)
{
    return static_cast<std::uint8_t>(word >> 8);
}

// The string indices 1, 2 and 3 rely on the order of Descriptors::strings: manufacturer, product,
// serial number. The 18 in the first byte must match the number of bytes listed.
std::vector<std::uint8_t> deviceDescriptor(std::uint8_t deviceClass, std::uint8_t protocol,
                                           std::uint16_t vendorId, std::uint16_t productId,
                                           std::uint16_t release)
{
    // clang-format off
    return {18,                              // bLength
            DeviceType,                      // bDescriptorType
            0x00, 0x02,                      // bcdUSB 2.00
            deviceClass,                     // bDeviceClass
            0,                               // bDeviceSubClass
            protocol,                        // bDeviceProtocol
            64,                              // bMaxPacketSize0
            low(vendorId), high(vendorId),   // idVendor
            low(productId), high(productId), // idProduct
            low(release), high(release),     // bcdDevice
            1,                               // iManufacturer
            2,                               // iProduct
            3,                               // iSerialNumber
            1};                              // bNumConfigurations
    // clang-format on
}

// Fills in wTotalLength of a configuration assembled from its parts.
std::vector<std::uint8_t> withTotalLength(std::vector<std::uint8_t> configuration)
{
    // The parts leave zeros at bytes 2 and 3 for this sum. The debug device has 9 + 9 = 18 bytes,
    // the root hub 9 + 9 + 7 = 25, so an added descriptor is counted without further change.
    const auto total = static_cast<std::uint16_t>(configuration.size());
    configuration[2] = low(total);
    configuration[3] = high(total);
    return configuration;
}

std::vector<std::uint8_t> stringDescriptor(const std::string &text)
{
    // Two header bytes and two for each character: "PX0001" gives 14. The length is a single byte,
    // so a text can have at most 126 characters.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), StringType};
    for (char c : text) {
        // Each character becomes a UTF-16 unit with a zero high byte, which is right for ASCII
        // text only.
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

} // namespace

std::vector<std::uint8_t> Descriptors::nodeBytes() const
{
    std::vector<std::uint8_t> bytes = device;
    bytes.insert(bytes.end(), configuration.begin(), configuration.end());
    return bytes;
}

std::optional<std::vector<std::uint8_t>> Descriptors::find(std::uint16_t value,
                                                           std::uint16_t index) const
{
    // wValue carries the type above the number: 0x0302 asks for string 2, the product name.
    const std::uint8_t type = high(value);
    const std::uint8_t number = low(value);
    if (type == DeviceType && number == 0)
        return device;
    if (type == ConfigurationType && number == 0)
        return configuration;
    // String 0 is the list of languages, here just one, and is answered whatever the index. It
    // must come before the next test, which would let number 0 through and read strings[-1].
    if (type == StringType && number == 0)
        return std::vector<std::uint8_t>{4, StringType, low(EnglishUs), high(EnglishUs)};
    // Numbers count from 1, hence the subtraction; another language or a number past the last
    // string falls through to a stall.
    if (type == StringType && number <= strings.size() && index == EnglishUs)
        return stringDescriptor(strings[number - 1]);
    return std::nullopt;
}

// One descriptor a line: configuration, interface and endpoint.
// clang-format off
Descriptors debugDeviceDescriptors(std::uint16_t vendorId, std::uint16_t productId)
{
    return {deviceDescriptor(0x00, 0x00, vendorId, productId, 0x0100),
            withTotalLength({
                9, ConfigurationType, 0, 0, 1, 1, 0, 0x80, 50, // bus powered, 100 mA
                9, 4, 0, 0, 0, 0xFF, 0x00, 0x00, 0,            // interface 0, vendor-specific
            }),
            {"Perlatix", "Perlatix Debug Device", "PX0001"}};
}

Descriptors rootHubDescriptors()
{
    // The interface announces one endpoint, so its count and the endpoint line below must change
    // together. Address 0x81 is endpoint 1, IN.
    return {deviceDescriptor(0x09, 0x01, 0x1D6B, 0x0002, 0x0601),
            withTotalLength({
                9, ConfigurationType, 0, 0, 1, 1, 0, 0xE0, 0, // self powered, remote wake-up
                9, 4, 0, 0, 1, 0x09, 0x00, 0x00, 0,           // hub interface
                7, 5, 0x81, 0x03, 4, 0, 12,                   // status change endpoint
            }),
            {"Linux 6.1.0 ehci_hcd", "EHCI Host Controller", "0000:00:1d.0"}};
}
// clang-format on

} // namespace devsim
