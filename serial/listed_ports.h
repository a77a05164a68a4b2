// Which ports above COM49 a pass of the scan tries, picked from the names the system lists.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace zorvak {

// The ports a pass tries beyond the fixed COM1 to COM49, when the system lists them as present.
constexpr std::int32_t kFirstListedPort = 50;
constexpr std::int32_t kLastListedPort = 255;

// The numbers n of the names "COMn" (any case, n in decimal without leading zeros) with n from
// 50 to 255, ascending and each once. Every other name is left out: virtual-port drivers list
// names of their own ("CNCA0"), and a number below 50 is tried by the fixed part of the pass.
std::vector<std::int32_t> listedPortsAboveFixedRange(const std::vector<Text>& names);

}  // namespace zorvak
