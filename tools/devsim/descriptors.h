// SPDX-License-Identifier: MIT
// The standard descriptors of an emulated USB device, as the kernel hands them out:
// through read() on the node and through GET_DESCRIPTOR control requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

struct Descriptors
{
    std::vector<std::uint8_t> device;        // 18 bytes
    std::vector<std::uint8_t> configuration; // the whole configuration, wTotalLength bytes
    std::vector<std::string> strings;        // string descriptor 1, 2, ... (ASCII)

    // What read() on the node yields from its first byte: device, then configuration.
    std::vector<std::uint8_t> nodeBytes() const;
    // The answer to GET_DESCRIPTOR with these wValue and wIndex, or none (a stall).
    std::optional<std::vector<std::uint8_t>> find(std::uint16_t value, std::uint16_t index) const;
};

// A full-speed device with one vendor-specific interface (class 0xFF) and no endpoint but 0.
Descriptors debugDeviceDescriptors(std::uint16_t vendorId, std::uint16_t productId);
// The USB 2.0 root hub of bus 001, as Linux describes it.
Descriptors rootHubDescriptors();

} // namespace devsim
