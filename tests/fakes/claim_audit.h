// Follows the fake channel's port events and claim log together and says the first place where a
// claim and its port's handle parted: a handle without its claim, or a claim let go (or kept)
// while a handle, a pending open or a given-up one still outstanding remains; or where a port was
// marked found other than while open and claimed, or the mark outlived the claim.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/fakes/fake_serial_channel.h"

namespace zorvak {

class ClaimAudit {
public:
    // Reads what the logs gained since the last call; empty while all is well, else what broke.
    std::string follow(const FakeSerialChannel& serial) {
        std::vector<const FakeSerialChannel::Event*> fresh;
        for (; eventsSeen_ < serial.events().size(); ++eventsSeen_) fresh.push_back(&serial.events()[eventsSeen_]);
        for (; claimsSeen_ < serial.claimLog().size(); ++claimsSeen_) fresh.push_back(&serial.claimLog()[claimsSeen_]);
        std::sort(fresh.begin(), fresh.end(), [](const FakeSerialChannel::Event* a, const FakeSerialChannel::Event* b) {
            return a->order < b->order;
        });
        for (const FakeSerialChannel::Event* event : fresh) {
            const std::string broken = take(*event);
            if (!broken.empty()) return broken;
        }
        for (const auto& entry : ports_) {
            const PortState& port = entry.second;
            if (port.claimed != serial.claimHeld(entry.first))
                return entry.first + ": the claim log and the fake disagree";
            if (port.found != serial.foundHeld(entry.first))
                return entry.first + ": the found mark in the claim log and the fake disagree";
            if (port.claimed && !port.holdsHandle()) return entry.first + ": a claim outlives its port's handle";
        }
        return std::string();
    }

private:
    struct PortState {
        bool claimed = false;
        bool found = false;
        bool open = false;
        bool pending = false;
        int outstanding = 0;
        bool holdsHandle() const { return open || pending || outstanding > 0; }
    };

    std::string take(const FakeSerialChannel::Event& event) {
        PortState& port = ports_[event.port];
        const std::string at = event.port + " at tick " + std::to_string(event.tick) + ": ";
        if (event.what == "claim") {
            if (port.claimed) return at + "claimed twice";
            port.claimed = true;
        } else if (event.what == "let-go") {
            if (port.holdsHandle()) return at + "the claim is let go while the port's handle remains";
            port.claimed = false;
            port.found = false;
        } else if (event.what == "found") {
            if (!port.claimed || !port.open) return at + "marked found while not open under its claim";
            if (port.found) return at + "marked found twice";
            port.found = true;
        } else if (event.what == "open") {
            if (!port.claimed) return at + "opened without its claim";
            port.open = true;
            port.pending = false;
        } else if (event.what == "open-pending") {
            port.pending = true;
        } else if (event.what == "open-failed") {
            port.pending = false;
        } else if (event.what == "open-abandoned") {
            port.pending = false;
            port.outstanding += 1;
        } else if (event.what == "late-handle-closed") {
            port.outstanding -= 1;
        } else if (event.what == "close") {
            port.open = false;
        }
        return std::string();
    }

    std::size_t eventsSeen_ = 0;
    std::size_t claimsSeen_ = 0;
    std::map<std::string, PortState> ports_;
};

}  // namespace zorvak
