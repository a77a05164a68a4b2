// A SerialChannel of named ports whose devices send bytes on given ticks; records every call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "serial/serial_channel.h"

namespace zorvak {

// What stands at the other end of a fake port.
class FakeDevice {
public:
    virtual ~FakeDevice() = default;
    // Bytes the device puts on the line during this tick.
    virtual Text sendAt(std::int32_t tick) = 0;
    virtual void receive(const Text& /*bytes*/, std::int32_t /*tick*/) {}
};

// Sends given bytes on given ticks and nothing else.
class ScriptedDevice : public FakeDevice {
public:
    ScriptedDevice& at(std::int32_t tick, const Text& bytes);
    Text sendAt(std::int32_t tick) override;

private:
    std::multimap<std::int32_t, Text> script_;
};

// An absent port fails its open as Windows does with ERROR_FILE_NOT_FOUND, a port held elsewhere
// with ERROR_ACCESS_DENIED (what Windows answers for an exclusive device already open).
enum class PortAvailability { Present, Absent, HeldElsewhere };

// Ticks an open of a slow port takes: this many ticks after the attempt it has finished.
constexpr std::int32_t kOpenNeverFinishes = -1;

class FakeSerialChannel : public SerialChannel {
public:
    struct Event {
        std::int32_t tick;
        // "open", "open-failed", "close"; for slow opens also "open-pending", "open-busy" (refused
        // while an earlier open of the port is outstanding or it is open here), "open-abandoned",
        // "late-handle-closed"; "open-claimed" for a port another window has claimed. In the claim
        // log: "claim", "found" (the port marked found) and "let-go" (the mark goes with the claim).
        std::string what;
        std::string port;
        // Place among the events of both logs, from 0: which came first within one tick.
        std::size_t order = 0;
        // An open that failed because the system has no such port.
        bool absent = false;
    };

    void addPort(const std::string& name, PortAvailability availability, std::shared_ptr<FakeDevice> device = {});
    // The port is held by another program (or free again, which keeps its device), its open refused
    // with this Windows error: ERROR_ACCESS_DENIED unless given.
    void holdElsewhere(const std::string& name, bool held, std::uint32_t systemError = kSystemErrorAccessDenied);
    // On this tick bytesWaiting on the port reports a line error (bytes stay queued).
    void lineErrorOn(const std::string& name, std::int32_t tick);
    // From this tick on the port itself fails, as when its adapter is pulled out: every query,
    // read and write of it fails with ERROR_GEN_FAILURE.
    void portDiesAt(const std::string& name, std::int32_t tick);
    // Every open of the port finishes only this many ticks after the attempt (or never).
    void openTakes(const std::string& name, std::int32_t ticks);
    // The port's write number writeNumber (1 = its first) fails after putting bytesOut bytes on
    // the line (0: nothing; fewer than given: a short write), as a write time-out ends a write:
    // no Windows error. Later writes go out again.
    void failWrite(const std::string& name, std::int32_t writeNumber, std::size_t bytesOut = 0);
    // What listPresentPorts hands out from now on, until changed: as given, order and repeats kept.
    void listPorts(std::vector<Text> names) { listed_ = std::move(names); }
    // While true, listPresentPorts fails as an unreadable list does.
    void listUnreadable(bool unreadable) { listUnreadable_ = unreadable; }
    // Ticks on which the list was read, one entry per read.
    const std::vector<std::int32_t>& listReads() const { return listReads_; }
    // Another window of the program claims the port, or lets go of it. While this channel holds
    // the port's claim the other waits, and takes it the moment this one lets go. That window has
    // found its handset there, or only listens; and it is of this user, or of another user's
    // session or an elevated copy, whose claim this window may not even open (ERROR_ACCESS_DENIED).
    void claimElsewhere(const std::string& name, bool claimed, bool handsetFound = true, bool otherUser = false);
    // From now on this channel and the other are two windows of one user on one PC: each meets the
    // other's claims and marks. Before either has claimed anything.
    void shareClaimsWith(FakeSerialChannel& other) { space_ = other.space_; }
    // Whether this channel holds the port's claim, and when it took and let go of each.
    bool claimHeld(const std::string& name) const { return claims_.count(name) != 0; }
    // Whether this channel has marked the port found (held with its claim).
    bool foundHeld(const std::string& name) const;
    const std::vector<Event>& claimLog() const { return claimLog_; }
    // Moves the clock on by one tick; open ports receive what their devices send.
    void advanceTick();
    std::int32_t tick() const { return tick_; }

    bool isOpen(const std::string& name) const;
    const std::vector<Event>& events() const { return events_; }
    const Text& written(const std::string& name) const;
    const std::vector<std::pair<LineSetting, std::int32_t>>& settings(const std::string& name) const;
    // "define" and "restore", in the order the port received them.
    const std::vector<std::string>& lineStateCalls(const std::string& name) const;
    std::size_t openChannels() const { return channels_.size(); }
    std::int64_t maxQueued() const { return maxQueued_; }

    std::int32_t nextFreeChannel() override;
    void openPort(std::int32_t channel, const Text& portName) override;
    bool openPending(std::int32_t channel) override;
    void abandonOpen(std::int32_t channel) override;
    void setLine(std::int32_t channel, LineSetting setting, std::int32_t value) override;
    void defineLineState(std::int32_t channel) override;
    void restoreLineState(std::int32_t channel) override;
    std::int32_t bytesWaiting(std::int32_t channel) override;
    Text readBytes(std::int32_t channel, std::int32_t count) override;
    void writeBytes(std::int32_t channel, const Text& bytes) override;
    void closePort(std::int32_t channel) override;
    void markFound(std::int32_t channel) override;
    bool listPresentPorts(std::vector<Text>& names) override;
    std::int32_t takeError() override;
    SerialFailure lastFailure() const override { return failure_; }

private:
    struct Port {
        PortAvailability availability = PortAvailability::Present;
        std::shared_ptr<FakeDevice> device;
        std::set<std::int32_t> lineErrorTicks;
        std::int32_t diesAtTick = -1;
        Text queued;
        Text written;
        std::vector<std::pair<LineSetting, std::int32_t>> settings;
        std::vector<std::string> lineStateCalls;
        std::int32_t openTicks = 0;
        std::uint32_t heldError = kSystemErrorAccessDenied;
        std::int32_t writes = 0;
        std::map<std::int32_t, std::size_t> failingWrites;  // write number -> bytes that get out
        bool open = false;
    };
    struct SlowOpen {
        std::string port;
        std::int32_t readyTick;  // kOpenNeverFinishes: never
    };

    Port* portOf(std::int32_t channel);
    bool dead(const Port& port) const { return port.diesAtTick >= 0 && tick_ >= port.diesAtTick; }
    bool openOutstanding(const std::string& name) const;
    // The open has finished: the port opens under the channel, or the attempt fails.
    void completeOpen(std::int32_t channel, const std::string& name);
    void fail(std::int32_t error, std::uint32_t systemError);
    void note(const std::string& what, const std::string& port);
    void letGo(const std::string& name);

    std::map<std::string, Port> ports_;
    std::map<std::int32_t, std::string> channels_;
    std::map<std::int32_t, SlowOpen> pending_;
    std::vector<SlowOpen> abandoned_;
    std::int32_t lastChannel_ = 0;
    std::int32_t error_ = 0;
    SerialFailure failure_;
    std::int32_t tick_ = 0;
    std::int64_t maxQueued_ = 0;
    std::vector<Event> events_;
    std::vector<Event> claimLog_;
    std::size_t order_ = 0;
    struct OtherClaim {
        bool handsetFound;
        bool otherUser;
    };
    // The claims and marks every window sharing it sees: by port, the channel that holds the claim
    // and whether it has marked the port found.
    struct ClaimSpace {
        std::map<std::string, std::pair<const FakeSerialChannel*, bool>> held;
    };

    std::set<std::string> claims_;
    std::map<std::string, OtherClaim> claimedElsewhere_;
    std::shared_ptr<ClaimSpace> space_ = std::make_shared<ClaimSpace>();
    std::vector<Text> listed_;
    bool listUnreadable_ = false;
    std::vector<std::int32_t> listReads_;
};

}  // namespace zorvak
