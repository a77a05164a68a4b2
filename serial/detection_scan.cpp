// Searching COM1 to COM49, then the listed ports above, for the handset's announcement, one small
// step per timer tick.
#include "serial/detection_scan.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "serial/listed_ports.h"

namespace zorvak {

static_assert(kFirstListedPort == kLastPort + 1, "the listed ports continue the fixed range");

Text portNameFor(std::int32_t portNumber) {
    // Only COM1 to COM9 are reserved DOS device names; higher ports need the device namespace.
    const Text prefix = portNumber <= kLastShortNamePort ? "COM" : "\\\\.\\COM";
    return prefix + std::to_string(portNumber);
}

DetectionScan::DetectionScan(ScanState& scan, const SharedState& shared, SerialChannel& serial, Pause pause)
    : scan_(scan), shared_(shared), serial_(serial), pause_(std::move(pause)) {}

void DetectionScan::scanStep() {
    if (scan_.opening) {
        awaitOpen();
    } else if (!scan_.portOpen) {
        advancePort();
        openNextPort();
    } else if (scan_.settleTicks == 0) {
        checkForSignature();
    } else {
        scan_.settleTicks -= 1;
    }
}

void DetectionScan::advancePort() {
    const std::vector<std::int32_t>& listed = scan_.listedPorts;
    if (scan_.portNumber < kLastPort) {
        scan_.portNumber += 1;
    } else {
        const auto next = std::upper_bound(listed.begin(), listed.end(), scan_.portNumber);
        scan_.portNumber = next != listed.end() ? *next : kFirstPort;
    }
    // Reading the list in the same tick as COM1's open keeps COM1 to COM49 on today's ticks.
    if (scan_.portNumber == kFirstPort) {
        endPass();
        readListedPorts();
    }
    if (scan_.portNumber <= kLastPort) {
        scan_.barPosition = scan_.portNumber;
    } else {
        const auto at = std::lower_bound(listed.begin(), listed.end(), scan_.portNumber);
        scan_.barPosition = kLastPort + 1 + static_cast<std::int32_t>(at - listed.begin());
    }
}

void DetectionScan::readListedPorts() {
    std::vector<Text> names;
    // An unreadable list leaves the pass at COM1 to COM49; its error number is cleared with the
    // open's own (openNextPort takes it first).
    scan_.listedPorts =
        serial_.listPresentPorts(names) ? listedPortsAboveFixedRange(names) : std::vector<std::int32_t>();
    scan_.barHigh = kLastPort + 1 + static_cast<std::int32_t>(scan_.listedPorts.size());
}

void DetectionScan::openNextPort() {
    serial_.takeError();
    scan_.channel = serial_.nextFreeChannel();
    serial_.openPort(scan_.channel, portNameFor(scan_.portNumber));
    // The pause gives a port that exists time to come up before its settings; an absent port has
    // already failed, and a sleep for each of a pass's absent ports is all that idling costs.
    const bool pending = serial_.openPending(scan_.channel);
    if (!pending) {
        const std::int32_t error = serial_.takeError();
        if (error != 0) {
            noteFailure(serial_.lastFailure());
            scan_.portOpen = false;
            return;
        }
    }
    if (pause_) {
        pause_(kPauseAfterOpenInMs);
    }
    if (serial_.openPending(scan_.channel)) {
        scan_.opening = true;
        scan_.openWaitTicks = 0;
        scan_.portOpen = false;
        return;
    }
    finishOpen();
}

void DetectionScan::awaitOpen() {
    serial_.takeError();
    if (serial_.openPending(scan_.channel)) {
        scan_.openWaitTicks += 1;
        if (scan_.openWaitTicks >= kOpenLimitInTicks) {
            serial_.abandonOpen(scan_.channel);
            scan_.opening = false;
            // The window's own open, still outstanding, says nothing about another holder.
            noteFailure(SerialFailure{});
        }
        return;
    }
    scan_.opening = false;
    finishOpen();
}

void DetectionScan::finishOpen() {
    if (serial_.takeError() != 0) {
        noteFailure(serial_.lastFailure());
        scan_.portOpen = false;
        return;
    }
    noteOpened();
    for (const LineSettingValue& line : kLineSettings) {
        serial_.setLine(scan_.channel, line.setting, line.value);
    }
    serial_.defineLineState(scan_.channel);
    scan_.portOpen = true;
    scan_.settleTicks = kSettleTicks;
}

namespace {

void forget(std::vector<std::int32_t>& ports, std::int32_t port) {
    ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
}

}  // namespace

void DetectionScan::noteOpened() { noteFailure(SerialFailure{}); }

void DetectionScan::noteFailure(const SerialFailure& failure) {
    const std::int32_t port = scan_.portNumber;
    // Only a refusal the system gives for a port already open elsewhere counts: an open of this
    // window's own still outstanding fails without one (PortBusy) and is never told.
    notePresence(failure);
    const bool byProgram = heldByAnotherProgram(failure);
    // A port another window only listens to answers as one that failed otherwise: untold, and
    // tried again on the next pass.
    const bool byWindow = failure.category == SerialErrorCategory::ClaimedElsewhere;
    const bool byOtherUser = failure.category == SerialErrorCategory::ClaimedForOtherUser;
    if (!byProgram) forget(scan_.inUse.byPrograms, port);
    if (!byWindow) forget(scan_.inUse.byWindows, port);
    if (!byOtherUser) forget(scan_.inUse.byOtherUsers, port);
    if (byProgram) scan_.inUseThisPass.byPrograms.push_back(port);
    if (byWindow) scan_.inUseThisPass.byWindows.push_back(port);
    if (byOtherUser) scan_.inUseThisPass.byOtherUsers.push_back(port);
}

void DetectionScan::notePresence(const SerialFailure& failure) {
    const std::int32_t port = scan_.portNumber;
    // Only Windows' own "no such device" makes a port absent: one held, pending, given up or failing
    // otherwise is there, and the technician is to hear of it.
    if (failure.category == SerialErrorCategory::Absent) {
        forget(scan_.present, port);
        forget(scan_.talking, port);
    } else {
        scan_.presentThisPass.push_back(port);
    }
}

void DetectionScan::noteHeard(bool talked) {
    const std::int32_t port = scan_.portNumber;
    if (talked) {
        scan_.talkingThisPass.push_back(port);
    } else {
        forget(scan_.talking, port);
    }
}

void DetectionScan::endPass() {
    scan_.inUse = std::move(scan_.inUseThisPass);
    scan_.inUseThisPass = PortsInUse{};
    // The very first pass starts here too, with nothing behind it to tell.
    if (!scan_.firstPassStarted) {
        scan_.firstPassStarted = true;
        return;
    }
    scan_.noPortLastPass = scan_.presentThisPass.empty();
    scan_.present.swap(scan_.presentThisPass);
    scan_.presentThisPass.clear();
    scan_.talking.clear();
    for (const std::int32_t port : scan_.talkingThisPass) {
        if (std::binary_search(scan_.talkingLastPass.begin(), scan_.talkingLastPass.end(), port)) {
            scan_.talking.push_back(port);
        }
    }
    scan_.talkingLastPass.swap(scan_.talkingThisPass);
    scan_.talkingThisPass.clear();
}

void DetectionScan::checkForSignature() {
    scan_.handsetFound = false;
    const std::int32_t waiting = serial_.bytesWaiting(scan_.channel);
    bool talked = false;
    if (waiting > 0) {
        const Text received = serial_.readBytes(scan_.channel, waiting);
        if (!shared_.signature.empty() && received.find(shared_.signature) != Text::npos) {
            scan_.handsetFound = true;
            // From now on a window that meets this port's claim names this window.
            serial_.markFound(scan_.channel);
        }
        talked = !received.empty();
    }
    if (!scan_.handsetFound) {
        noteHeard(talked);
        dropPort();
    }
}

void DetectionScan::releasePort() {
    if (scan_.portOpen && !scan_.handsetFound) {
        dropPort();
    }
}

void DetectionScan::dropPort() {
    // Another device's port: leave it as its own software expects to find it.
    serial_.restoreLineState(scan_.channel);
    serial_.closePort(scan_.channel);
    scan_.portOpen = false;
}

void DetectionScan::drainPort() {
    const std::int32_t waiting = serial_.bytesWaiting(scan_.channel);
    if (waiting > 0) {
        serial_.readBytes(scan_.channel, waiting);
    }
}

}  // namespace zorvak
