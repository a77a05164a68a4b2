// A clock the test moves by hand: by a tick's worth in the rig, or by any amount to skip a long wait.
#pragma once

#include "core/clock.h"

namespace zorvak {

class FakeClock : public Clock {
public:
    std::int64_t nowInMs() override { return now_; }
    void advance(std::int64_t milliseconds) { now_ += milliseconds; }

private:
    std::int64_t now_ = 0;
};

}  // namespace zorvak
