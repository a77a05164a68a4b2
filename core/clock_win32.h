// The clock on Windows: the system's tick count since start-up.
#pragma once

#include "core/clock.h"

namespace zorvak {

class Win32Clock : public Clock {
public:
    std::int64_t nowInMs() override;
};

}  // namespace zorvak
