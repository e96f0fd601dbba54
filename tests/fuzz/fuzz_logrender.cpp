// SPDX-License-Identifier: MIT
// Feeds decoded blocks, modes and clock steps through the renderer and a real log view, and
// checks the log against the model of the rules and its invariants.
#include "tests/render/logmodel.h"

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The input, read from the front; past its end every read gives 0.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_offset >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_offset++]; }
    std::string_view bytes(size_t count)
    {
        const size_t taken = std::min(count, m_size - std::min(m_offset, m_size));
        const std::string_view bytes(reinterpret_cast<const char *>(m_data + m_offset), taken);
        m_offset += taken;
        return bytes;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// Clock steps in ms, chosen by three bits of a block's flags: the 200 ms edge, long pauses,
// the clock set back, and steps read from the input.
int64_t clockStep(unsigned kind, Input &input)
{
    switch (kind) {
    case 0:
        return input.byte();
    case 1:
        return 200;
    case 2:
        return 201;
    case 3:
        return 199;
    case 4:
        return 60000;
    case 5:
        return -1;
    case 6:
        return -20 * int64_t{input.byte()};
    default:
        return 86400000;
    }
}

} // namespace

// Fontconfig keeps caches that it never frees; they are not the renderer's leaks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_logrender";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    return 0;
}

// Each block: a flags byte (bit 0 hex mode, bits 1-3 the clock step, bits 4-5 the ms between
// the renderer's two clock readings, bit 6 clear the log first), a length byte, then length + 1
// bytes of data (fewer at the end of the input).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    RenderModel::RenderHarness harness;
    while (!input.atEnd()) {
        const uint8_t flags = input.byte();
        const int64_t step = clockStep((flags >> 1) & 7, input);
        const std::string_view bytes = input.bytes(size_t{input.byte()} + 1);
        if (bytes.empty()) {
            break;
        }
        const std::string broken =
            harness.show(bytes, flags & 1, step, (flags >> 4) & 3, (flags >> 6) & 1);
        if (!broken.empty()) {
            std::fprintf(stderr, "%s\n", broken.c_str());
            std::abort();
        }
    }
    return 0;
}
