// The time seam: a monotonic millisecond count that waits on the handset are measured on.
#pragma once

#include <cstdint>

namespace zorvak {

// A window timer's ticks come about 15.6 ms apart on Windows, not every 15 ms, and further apart
// when the machine is busy: a wait told in seconds is timed on this clock, never by counting ticks.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since some fixed moment; never goes back, never fails, never waits.
    virtual std::int64_t nowInMs() = 0;
};

}  // namespace zorvak
