// Searching COM1 to COM49, then the listed ports above, for the handset's announcement, one small
// step per timer tick.
#pragma once

#include <cstdint>
#include <functional>

#include "core/run_state.h"
#include "core/tick_period.h"
#include "serial/serial_channel.h"

namespace zorvak {

constexpr std::int32_t kFirstPort = 1;
constexpr std::int32_t kLastPort = 49;
constexpr std::int32_t kLastShortNamePort = 9;
constexpr std::int32_t kSettleTicks = 35;
constexpr std::int32_t kPauseAfterOpenInMs = 2;
// A port whose open is still pending after this long is given up for the pass; a working
// Bluetooth virtual port takes 2.5 to 5 s to open.
constexpr std::int32_t kOpenLimitInMs = 10000;
// The run controller steps the scan once per tick of its timer.
constexpr std::int32_t kOpenLimitInTicks = kOpenLimitInMs / kTickPeriodInMs;

// "COM7" for ports up to 9, "\\.\COM23" from 10 on.
Text portNameFor(std::int32_t portNumber);

class DetectionScan {
public:
    using Pause = std::function<void(std::int32_t milliseconds)>;

    // Writes only the scan's part; reads the signature from the shared part.
    DetectionScan(ScanState& scan, const SharedState& shared, SerialChannel& serial, Pause pause);

    // One tick of the scan: opens the next port, waits on a pending open, lets a fresh port settle,
    // or examines what it delivered and closes it unless the handset announced itself there.
    void scanStep();
    // Discards what the found port has buffered.
    void drainPort();
    // The run ends: a port still in its listening window is given back as a silent one is.
    void releasePort();

private:
    // Moves to the port after the one last tried, starting a new pass after the pass's last port.
    void advancePort();
    // A new pass: which ports above COM49 the system lists now.
    void readListedPorts();
    // The two halves of a tick that do work: taking the next port, and looking at what it sent.
    void openNextPort();
    void checkForSignature();
    // Waits across ticks on an open that did not finish at once.
    void awaitOpen();
    // The open has finished: configure the port and listen, or move on if it failed.
    void finishOpen();
    void dropPort();
    // How the attempt on the port under test ended: opened, or failed with this reason (kept for
    // the pass when someone else has the port, and taken back from what is told otherwise).
    void noteOpened();
    void noteFailure(const SerialFailure& failure);
    // Whether the port under test exists, from how its attempt ended; whether it sent anything.
    void notePresence(const SerialFailure& failure);
    void noteHeard(bool talked);
    // A new pass: what the pass that ended found (in use, present, talking) is told from now on.
    void endPass();

    ScanState& scan_;
    const SharedState& shared_;
    SerialChannel& serial_;
    Pause pause_;
};

}  // namespace zorvak
