// SPDX-License-Identifier: MIT
// What the log must hold after given device output: an oracle built from the blocks as the
// device answered them, and the log text with its pause separators taken out (how many
// there are depends on the machine's timing, what they separate does not).
#pragma once

#include "devsim/request.h"
#include "tests/support/logforms.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace e2e {

using Block = std::vector<std::uint8_t>;

// The data of every poll that brought some, in order.
std::vector<Block> blocksOf(const std::vector<devsim::Request> &polls);

// Text mode: each block up to its first zero byte, CR LF kept, any other CR or LF as CR LF.
QByteArray textOf(const std::vector<Block> &blocks);
// Hex mode on an empty log: each block as lines of "XX " groups, a hex line's width of them
// at most, each line ending CR LF.
QByteArray hexOf(const std::vector<Block> &blocks);

// The text as if no separator line had been added; filler is LogRenderer::TextFiller or HexFiller.
// count, if given, receives how many there were.
QByteArray withoutSeparators(const QByteArray &text, char filler, int *count = nullptr);

} // namespace e2e
