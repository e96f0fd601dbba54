// SPDX-License-Identifier: MIT
// Random blocks, modes and clock steps through the renderer, checked against the model.
#include "tests/render/logmodel.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

TEST(RenderRandom, AgreesWithTheModel)
{
    // Steps around the separator's pause, exactly the pause, long pauses and a clock set back.
    constexpr int64_t Pause = LogRenderer::Pause.count();
    const int64_t steps[] = {0, 1, 50, Pause - 1, Pause, Pause + 1, 1000, 60000, -1, -Pause, -5000};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        RenderModel::RenderHarness harness;
        for (int block = 0; block < 60; ++block) {
            std::string bytes(std::uniform_int_distribution<int>(1, 300)(random), '\0');
            // Line breaks and zero bytes often enough to meet each other.
            for (char &byte : bytes) {
                const auto kind = random() % 40;
                byte = kind < 4   ? '\r'
                       : kind < 8 ? '\n'
                       : kind < 9 ? '\0'
                                  : static_cast<char>(random());
            }
            const bool hex = random() % 2 == 0;
            const int64_t step = steps[random() % std::size(steps)];
            const int64_t settle = random() % 4;
            const bool clear = random() % 30 == 0;
            const std::string broken = harness.show(bytes, hex, step, settle, clear);
            ASSERT_EQ(broken, "") << "block " << block;
        }
    }
}

} // namespace
