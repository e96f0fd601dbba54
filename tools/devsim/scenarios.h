// SPDX-License-Identifier: MIT
// Scripted device behaviours, for the devsim command and the benchmarks.
#pragma once

#include "machine.h"

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace devsim {

// What keeps the devices going while the program runs, until stop is requested.
using Activity = std::function<void(std::stop_token)>;
// Sets the machine up before the program starts (its devices are there from the start) and
// returns the activity.
using Scenario = Activity (*)(Machine &);

// demo, replug, flaky, stall, silent, quiet, stream or none; null for any other name.
Scenario findScenario(std::string_view name);
// The names, for a usage text: "demo|replug|...".
std::string scenarioNames();

} // namespace devsim
