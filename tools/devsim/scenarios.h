// Scripted device behaviours for the devsim command, each driving a machine until stopped.
#pragma once

#include "machine.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace devsim {

using Scenario = std::function<void(Machine &, std::stop_token)>;

// demo, replug, stall, silent or none; nothing for any other name.
std::optional<Scenario> findScenario(std::string_view name);
// The names, for a usage text: "demo|replug|...".
std::string scenarioNames();

} // namespace devsim
