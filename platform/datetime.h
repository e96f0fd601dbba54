// SPDX-License-Identifier: MIT
// Date-time values as the log counts them: days as a double, the time of day the fraction.
#pragma once

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;

// The local date and time, to the millisecond.
TDateTime now();
