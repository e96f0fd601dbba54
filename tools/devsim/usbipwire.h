// SPDX-License-Identifier: MIT
// The USB/IP packets that pass between the kernel's vhci-hcd (the host side) and a device's
// server: every header is 48 bytes, its 32-bit fields big-endian, the setup packet as the
// eight bytes that USB sends (little-endian fields). OUT data follows a CMD_SUBMIT, IN data a
// RET_SUBMIT; CMD_UNLINK and RET_UNLINK carry none.
#pragma once

#include "request.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace devsim::usbip {

inline constexpr std::size_t HeaderSize = 48;
using Header = std::array<std::uint8_t, HeaderSize>;

enum Command : std::uint32_t
{
    CmdSubmit = 1,
    CmdUnlink = 2,
    RetSubmit = 3,
    RetUnlink = 4,
};

enum Direction : std::uint32_t
{
    Out = 0,
    In = 1,
};

// The five words that begin every header.
struct Basic
{
    std::uint32_t command = 0;
    std::uint32_t seqnum = 0;
    std::uint32_t devid = 0;     // the host's; 0 from the server
    std::uint32_t direction = 0; // the host's; 0 from the server
    std::uint32_t ep = 0;        // the host's; 0 from the server and in unlinks

    bool operator==(const Basic &) const = default;
};

struct Submit
{
    Basic basic;
    std::uint32_t transferFlags = 0;
    std::int32_t transferBufferLength = 0;
    std::int32_t startFrame = 0;
    std::int32_t numberOfPackets = 0;
    std::int32_t interval = 0;
    Setup setup;

    bool operator==(const Submit &) const = default;
};

struct SubmitResult
{
    Basic basic;
    std::int32_t status = 0; // 0 or a negative errno, as the URB ends at the host
    std::int32_t actualLength = 0;
    std::int32_t startFrame = 0;
    std::int32_t numberOfPackets = 0;
    std::int32_t errorCount = 0;

    bool operator==(const SubmitResult &) const = default;
};

struct Unlink
{
    Basic basic;
    std::uint32_t unlinkSeqnum = 0; // the CMD_SUBMIT to cancel

    bool operator==(const Unlink &) const = default;
};

struct UnlinkResult
{
    Basic basic;
    std::int32_t status = 0; // -ECONNRESET when the URB was still pending, else 0

    bool operator==(const UnlinkResult &) const = default;
};

// The setup packet as it travels: bmRequestType, bRequest, then wValue, wIndex and wLength
// little-endian.
std::array<std::uint8_t, 8> setupBytes(const Setup &setup);
Setup setupOf(const std::uint8_t *bytes);

Basic decodeBasic(const Header &header);
Submit decodeSubmit(const Header &header);
SubmitResult decodeSubmitResult(const Header &header);
Unlink decodeUnlink(const Header &header);
UnlinkResult decodeUnlinkResult(const Header &header);

// Unused fields are zero, as the protocol asks.
Header encode(const Submit &submit);
Header encode(const SubmitResult &result);
Header encode(const Unlink &unlink);
Header encode(const UnlinkResult &result);

} // namespace devsim::usbip
