// SPDX-License-Identifier: MIT
#include "usbipwire.h"

#include <algorithm>

namespace devsim::usbip {
namespace {

// Ten 32-bit words come before the setup packet in a submit header: five of Basic and five of the
// submit itself, 40 bytes or 0x28. The setup's eight bytes then end exactly at HeaderSize, 48.
constexpr std::size_t SetupOffset = 0x28;

// Big-endian words from the start of a header on.
class Reader
{
public:
    explicit Reader(const Header &header) : m_header(header) {}

    std::uint32_t word()
    {
        std::uint32_t value = 0;
        // The first byte ends up highest: 00 00 01 02 gives 0x102. The index isn't checked; the
        // longest decoder reads ten words, 40 of the 48 bytes.
        for (int i = 0; i < 4; ++i)
            value = value << 8 | m_header[m_at++];
        return value;
    }
    // Keeps the bit pattern, so a negative errno survives: 0xFFFFFF98 reads as -104.
    std::int32_t signedWord() { return static_cast<std::int32_t>(word()); }

    // Braces evaluate their elements from left to right, so the words land in Basic's fields in
    // wire order; the arguments of an ordinary call would have no such guarantee.
    Basic basic() { return {word(), word(), word(), word(), word()}; }

private:
    // A reference, not a copy: the header must outlive the Reader.
    const Header &m_header;
    std::size_t m_at = 0;
};

class Writer
{
public:
    void word(std::uint32_t value)
    {
        // shift must be signed, since the loop ends when it reaches -8.
        for (int shift = 24; shift >= 0; shift -= 8)
            m_header[m_at++] = static_cast<std::uint8_t>(value >> shift);
    }
    void signedWord(std::int32_t value) { word(static_cast<std::uint32_t>(value)); }

    void basic(const Basic &b)
    {
        for (std::uint32_t value : {b.command, b.seqnum, b.devid, b.direction, b.ep})
            word(value);
    }

    Header &header() { return m_header; }

private:
    // Zeroed at the start, so whatever an encoder doesn't write goes out as zero: an UnlinkResult
    // fills 24 bytes and leaves 24.
    Header m_header{};
    std::size_t m_at = 0;
};

std::uint16_t littleEndian(const std::uint8_t *bytes)
{
    // A length of 256 travels as 00 01 and comes back as 0 | 1 << 8.
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

} // namespace

std::array<std::uint8_t, 8> setupBytes(const Setup &s)
{
    const auto low = [](std::uint16_t w) { return static_cast<std::uint8_t>(w & 0xFF); };
    const auto high = [](std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); };
    return {s.requestType, s.request,     low(s.value),  high(s.value),
            low(s.index),  high(s.index), low(s.length), high(s.length)};
}

// Reads eight bytes without a length check; the caller must have that many.
Setup setupOf(const std::uint8_t *bytes)
{
    return {bytes[0], bytes[1], littleEndian(bytes + 2), littleEndian(bytes + 4),
            littleEndian(bytes + 6)};
}

// Needs only the first 20 bytes, laid out alike in every packet, so it works before the kind of
// packet is known.
Basic decodeBasic(const Header &header)
{
    return Reader(header).basic();
}

Submit decodeSubmit(const Header &header)
{
    Reader in(header);
    Submit s;
    s.basic = in.basic();
    s.transferFlags = in.word();
    s.transferBufferLength = in.signedWord();
    s.startFrame = in.signedWord();
    s.numberOfPackets = in.signedWord();
    s.interval = in.signedWord();
    // Taken by offset rather than through the Reader, whose big-endian words would swap the
    // setup's little-endian fields.
    s.setup = setupOf(header.data() + SetupOffset);
    return s;
}

SubmitResult decodeSubmitResult(const Header &header)
{
    Reader in(header);
    SubmitResult r;
    r.basic = in.basic();
    r.status = in.signedWord();
    r.actualLength = in.signedWord();
    r.startFrame = in.signedWord();
    r.numberOfPackets = in.signedWord();
    r.errorCount = in.signedWord();
    return r;
}

Unlink decodeUnlink(const Header &header)
{
    Reader in(header);
    Unlink u;
    u.basic = in.basic();
    u.unlinkSeqnum = in.word();
    return u;
}

UnlinkResult decodeUnlinkResult(const Header &header)
{
    Reader in(header);
    UnlinkResult r;
    r.basic = in.basic();
    r.status = in.signedWord();
    return r;
}

// The command word is written as s.basic holds it; the overload chosen doesn't set it, so the
// caller must.
Header encode(const Submit &s)
{
    Writer out;
    out.basic(s.basic);
    out.word(s.transferFlags);
    out.signedWord(s.transferBufferLength);
    out.signedWord(s.startFrame);
    out.signedWord(s.numberOfPackets);
    out.signedWord(s.interval);
    const auto setup = setupBytes(s.setup);
    std::copy(setup.begin(), setup.end(), out.header().begin() + SetupOffset);
    return out.header();
}

Header encode(const SubmitResult &r)
{
    Writer out;
    out.basic(r.basic);
    out.signedWord(r.status);
    out.signedWord(r.actualLength);
    out.signedWord(r.startFrame);
    out.signedWord(r.numberOfPackets);
    out.signedWord(r.errorCount);
    return out.header();
}

Header encode(const Unlink &u)
{
    Writer out;
    out.basic(u.basic);
    out.word(u.unlinkSeqnum);
    return out.header();
}

Header encode(const UnlinkResult &r)
{
    Writer out;
    out.basic(r.basic);
    out.signedWord(r.status);
    return out.header();
}

} // namespace devsim::usbip
