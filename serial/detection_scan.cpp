// Searching COM1 to COM49 for the handset's announcement, one small step per timer tick.
#include "serial/detection_scan.h"

#include <string>
#include <utility>

namespace zorvak {

Text portNameFor(std::int32_t portNumber) {
    // Only COM1 to COM9 are reserved DOS device names; higher ports need the device namespace.
    const Text prefix = portNumber <= kLastShortNamePort ? "COM" : "\\\\.\\COM";
    return prefix + std::to_string(portNumber);
}

DetectionScan::DetectionScan(RunState& state, SerialChannel& serial, Pause pause)
    : state_(state), serial_(serial), pause_(std::move(pause)) {}

void DetectionScan::scanStep() {
    if (opening_) {
        awaitOpen();
    } else if (state_.portOpen == 0) {
        state_.portNumber += 1;
        if (state_.portNumber > kLastPort) {
            state_.portNumber = kFirstPort;
        }
        openNextPort();
    } else if (state_.settleTicks == 0) {
        checkForSignature();
    } else {
        state_.settleTicks -= 1;
    }
}

void DetectionScan::openNextPort() {
    serial_.takeError();
    state_.channel = serial_.nextFreeChannel();
    serial_.openPort(state_.channel, portNameFor(state_.portNumber));
    // The pause gives a port that exists time to come up before its settings; an absent port has
    // already failed, and a sleep for each of a pass's 48 absent ports is all that idling costs.
    const bool pending = serial_.openPending(state_.channel);
    if (!pending) {
        const std::int32_t error = serial_.takeError();
        if (error != 0) {
            state_.portOpen = 0;
            return;
        }
    }
    if (pause_) {
        pause_(kPauseAfterOpenInMs);
    }
    if (serial_.openPending(state_.channel)) {
        opening_ = true;
        openWaitTicks_ = 0;
        state_.portOpen = 0;
        return;
    }
    finishOpen();
}

void DetectionScan::awaitOpen() {
    serial_.takeError();
    if (serial_.openPending(state_.channel)) {
        openWaitTicks_ += 1;
        if (openWaitTicks_ >= kOpenLimitInTicks) {
            serial_.abandonOpen(state_.channel);
            opening_ = false;
        }
        return;
    }
    opening_ = false;
    finishOpen();
}

void DetectionScan::finishOpen() {
    if (serial_.takeError() != 0) {
        state_.portOpen = 0;
        return;
    }
    for (const LineSettingValue& line : kLineSettings) {
        serial_.setLine(state_.channel, line.setting, line.value);
    }
    serial_.defineLineState(state_.channel);
    state_.portOpen = 1;
    state_.settleTicks = kSettleTicks;
}

void DetectionScan::checkForSignature() {
    state_.handsetFound = 0;
    const std::int32_t waiting = serial_.bytesWaiting(state_.channel);
    if (waiting > 0) {
        const Text received = serial_.readBytes(state_.channel, waiting);
        if (!state_.signature.empty() && received.find(state_.signature) != Text::npos) {
            state_.handsetFound = 1;
        }
    }
    if (state_.handsetFound == 0) {
        dropPort();
    }
}

void DetectionScan::releasePort() {
    if (state_.portOpen == 1 && state_.handsetFound == 0) {
        dropPort();
    }
}

void DetectionScan::dropPort() {
    // Another device's port: leave it as its own software expects to find it.
    serial_.restoreLineState(state_.channel);
    serial_.closePort(state_.channel);
    state_.portOpen = 0;
}

void DetectionScan::drainPort() {
    const std::int32_t waiting = serial_.bytesWaiting(state_.channel);
    if (waiting > 0) {
        serial_.readBytes(state_.channel, waiting);
    }
}

}  // namespace zorvak
