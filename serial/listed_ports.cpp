// Which ports above COM49 a pass of the scan tries, picked from the names the system lists.
#include "serial/listed_ports.h"

#include <array>

namespace zorvak {
namespace {

constexpr char kComPrefix[] = "COM";
constexpr std::size_t kComPrefixLength = sizeof(kComPrefix) - 1;
// "255" is the longest number taken; a longer run of digits is out of range however it reads.
constexpr std::size_t kMostDigits = 3;
constexpr std::int32_t kDecimalBase = 10;

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The n of "COMn", or 0 for a name of any other form.
std::int32_t comNumber(const Text& name) {
    if (name.size() <= kComPrefixLength || name.size() > kComPrefixLength + kMostDigits) return 0;
    for (std::size_t i = 0; i < kComPrefixLength; ++i) {
        if (upperAscii(name[i]) != kComPrefix[i]) return 0;
    }
    // "COM050" is another device name than "COM50": Windows would not find port 50 under it.
    if (name[kComPrefixLength] == '0') return 0;
    std::int32_t number = 0;
    for (std::size_t i = kComPrefixLength; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * kDecimalBase + (name[i] - '0');
    }
    return number;
}

}  // namespace

std::vector<std::int32_t> listedPortsAboveFixedRange(const std::vector<Text>& names) {
    // A flag per number keeps the work and the result bounded however long the list is.
    std::array<bool, kLastListedPort + 1> listed{};
    for (const Text& name : names) {
        const std::int32_t number = comNumber(name);
        if (number >= kFirstListedPort && number <= kLastListedPort) listed[static_cast<std::size_t>(number)] = true;
    }
    std::vector<std::int32_t> ports;
    for (std::int32_t number = kFirstListedPort; number <= kLastListedPort; ++number) {
        if (listed[static_cast<std::size_t>(number)]) ports.push_back(number);
    }
    return ports;
}

}  // namespace zorvak
