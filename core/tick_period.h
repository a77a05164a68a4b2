// The run's one period: the window timer advances the run every 15 ms, and every wait the run
// counts in ticks (a port's settling, a slow open's limit) is a number of these.
#pragma once

#include <cstdint>

namespace zorvak {

constexpr std::int32_t kTickPeriodInMs = 15;

}  // namespace zorvak
