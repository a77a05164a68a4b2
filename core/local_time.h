// A moment of local time with the offset from UTC in force then.
#pragma once

#include <cstdint>

namespace zorvak {

// As the time-zone functions give it, offset east positive; known false where the clock could not be read.
struct LocalTime {
    bool known = false;
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int32_t offsetInMinutes = 0;
};

}  // namespace zorvak
