// Searching COM1 to COM49 for the handset's announcement, one small step per timer tick.
#pragma once

#include <cstdint>
#include <functional>

#include "core/run_state.h"
#include "serial/serial_channel.h"

namespace zorvak {

constexpr std::int32_t kFirstPort = 1;
constexpr std::int32_t kLastPort = 49;
constexpr std::int32_t kLastShortNamePort = 9;
constexpr std::int32_t kSettleTicks = 35;
constexpr std::int32_t kPauseAfterOpenInMs = 2;

// "COM7" for ports up to 9, "\\.\COM23" from 10 on.
Text portNameFor(std::int32_t portNumber);

class DetectionScan {
public:
    using Pause = std::function<void(std::int32_t milliseconds)>;

    DetectionScan(RunState& state, SerialChannel& serial, Pause pause);

    void scanStep();
    void drainPort();
    void openNextPort();
    void checkForSignature();

private:
    RunState& state_;
    SerialChannel& serial_;
    Pause pause_;
};

}  // namespace zorvak
