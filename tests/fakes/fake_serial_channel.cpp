// A SerialChannel of named ports whose devices send bytes on given ticks; records every call.
#include "tests/fakes/fake_serial_channel.h"

#include <algorithm>
#include <limits>

namespace zorvak {

// Entries go into a multimap, so several scripted for one tick are all kept, and equal keys keep
// their insertion order. Returning the device lets calls chain, as in at(1, "A").at(3, "B").
ScriptedDevice& ScriptedDevice::at(std::int32_t tick, const Text& bytes) {
    script_.emplace(tick, bytes);
    return *this;
}

// All bytes scripted for the tick are joined in the order they were added. A tick with no entry
// yields empty Text.
Text ScriptedDevice::sendAt(std::int32_t tick) {
    Text out;
    auto range = script_.equal_range(tick);
    for (auto it = range.first; it != range.second; ++it) out += it->second;
    return out;
}

// operator[] creates the port or reuses it. Adding a name again replaces its availability and
// device but keeps its queue, written bytes, logs and scripted faults.
void FakeSerialChannel::addPort(const std::string& name, PortAvailability availability,
                                std::shared_ptr<FakeDevice> device) {
    Port& port = ports_[name];
    port.availability = availability;
    port.device = std::move(device);
}

// Freeing a port sets it Present, even one added as Absent. The error is stored either way and is
// what completeOpen reports for a port that is held or already open.
void FakeSerialChannel::holdElsewhere(const std::string& name, bool held, std::uint32_t systemError) {
    Port& port = ports_[name];
    port.availability = held ? PortAvailability::HeldElsewhere : PortAvailability::Present;
    port.heldError = systemError;
}

// A set folds repeated ticks into one. bytesWaiting erases the tick once it is reported, so each
// tick yields at most one line error.
void FakeSerialChannel::lineErrorOn(const std::string& name, std::int32_t tick) {
    ports_[name].lineErrorTicks.insert(tick);
}

void FakeSerialChannel::openTakes(const std::string& name, std::int32_t ticks) { ports_[name].openTicks = ticks; }

void FakeSerialChannel::portDiesAt(const std::string& name, std::int32_t tick) { ports_[name].diesAtTick = tick; }

// Keyed by write number, so a second call for the same number replaces the first.
void FakeSerialChannel::failWrite(const std::string& name, std::int32_t writeNumber, std::size_t bytesOut) {
    ports_[name].failingWrites[writeNumber] = bytesOut;
}

void FakeSerialChannel::claimElsewhere(const std::string& name, bool claimed, bool handsetFound, bool otherUser) {
    if (claimed) {
        claimedElsewhere_[name] = OtherClaim{handsetFound, otherUser};
    } else {
        claimedElsewhere_.erase(name);
    }
}

bool FakeSerialChannel::foundHeld(const std::string& name) const {
    const auto held = space_->held.find(name);
    return held != space_->held.end() && held->second.first == this && held->second.second;
}

// Claim events and all others go to separate logs but share one counter, so order compares across
// both. The absent flag reads failure_, so fail must run before note.
void FakeSerialChannel::note(const std::string& what, const std::string& port) {
    const bool claiming = what == "claim" || what == "found" || what == "let-go";
    const bool absent = what == "open-failed" && failure_.category == SerialErrorCategory::Absent;
    (claiming ? claimLog_ : events_).push_back(Event{tick_, what, port, order_++, absent});
}

// Returns at once unless this channel holds the claim. It never erases another window's entry from
// the shared space and never logs a let-go twice.
void FakeSerialChannel::letGo(const std::string& name) {
    if (claims_.erase(name) == 0) return;
    space_->held.erase(name);
    note("let-go", name);
}

void FakeSerialChannel::advanceTick() {
    ++tick_;
    // Abandoned opens whose ready tick has come finish now, closing their late handle and
    // releasing the claim. Ones that never finish keep their claim for good.
    for (auto it = abandoned_.begin(); it != abandoned_.end();) {
        if (it->readyTick != kOpenNeverFinishes && it->readyTick <= tick_) {
            note("late-handle-closed", it->port);
            // The name is copied because erasing the element would leave it->port dangling.
            const std::string port = it->port;
            it = abandoned_.erase(it);
            letGo(port);
        } else {
            ++it;
        }
    }
    for (auto& entry : ports_) {
        Port& port = entry.second;
        if (!port.device) continue;
        // Every device is asked each tick, open or not, so a script keeps moving on a closed port.
        const Text bytes = port.device->sendAt(tick_);
        // A closed port hears nothing: what the device sends meanwhile is lost.
        if (port.open) {
            port.queued += bytes;
            // A high-water mark over all ports and ticks, never lowered by reads.
            maxQueued_ = std::max<std::int64_t>(maxQueued_, static_cast<std::int64_t>(port.queued.size()));
        }
    }
}

bool FakeSerialChannel::isOpen(const std::string& name) const {
    const auto found = ports_.find(name);
    return found != ports_.end() && found->second.open;
}

const Text& FakeSerialChannel::written(const std::string& name) const {
    // Unknown names get a static empty value, so the returned reference stays valid.
    static const Text kNothing;
    const auto found = ports_.find(name);
    return found == ports_.end() ? kNothing : found->second.written;
}

const std::vector<std::string>& FakeSerialChannel::lineStateCalls(const std::string& name) const {
    static const std::vector<std::string> kNone;
    const auto found = ports_.find(name);
    return found == ports_.end() ? kNone : found->second.lineStateCalls;
}

const std::vector<std::pair<LineSetting, std::int32_t>>& FakeSerialChannel::settings(const std::string& name) const {
    static const std::vector<std::pair<LineSetting, std::int32_t>> kNone;
    const auto found = ports_.find(name);
    return found == ports_.end() ? kNone : found->second.settings;
}

// An unknown channel records NoOpenChannel and yields null. channels_ gets names only from
// completeOpen, which has found them in ports_, so operator[] adds no port here.
FakeSerialChannel::Port* FakeSerialChannel::portOf(std::int32_t channel) {
    const auto found = channels_.find(channel);
    if (found == channels_.end()) {
        fail(NoOpenChannel, 0);
        return nullptr;
    }
    return &ports_[found->second];
}

std::int32_t FakeSerialChannel::nextFreeChannel() {
    do {
        // Counts up, wrapping from the int32 maximum to 1 and skipping channels open or pending.
        // Example: last 0 with channel 1 open gives 2. Zero and negatives are never handed out.
        lastChannel_ = lastChannel_ == std::numeric_limits<std::int32_t>::max() ? 1 : lastChannel_ + 1;
    } while (channels_.count(lastChannel_) != 0 || pending_.count(lastChannel_) != 0);
    return lastChannel_;
}

// A pending open and an abandoned one still running both keep the port busy.
bool FakeSerialChannel::openOutstanding(const std::string& name) const {
    for (const auto& entry : pending_)
        if (entry.second.port == name) return true;
    for (const SlowOpen& open : abandoned_)
        if (open.port == name) return true;
    return false;
}

void FakeSerialChannel::openPort(std::int32_t channel, const Text& portName) {
    // Refusals are tried in this order: a bad or used channel, a busy port, an absent port,
    // another window's claim. Only a port passing all four is claimed.
    if (channel < 1 || channels_.count(channel) != 0 || pending_.count(channel) != 0) {
        fail(OpenFailed, 0);
        note("open-failed", portName);
        return;
    }
    // claimHeld covers a port this channel has open or opening, so any shared-space entry met
    // below belongs to another channel.
    if (openOutstanding(portName) || claimHeld(portName)) {
        fail(PortBusy, 0);
        note("open-busy", portName);
        return;
    }
    const auto found = ports_.find(portName);
    // A port the system has no device for is refused at once, with no worker and no claim: an
    // idle pass over absent numbers claims nothing.
    if (found == ports_.end() || found->second.availability == PortAvailability::Absent) {
        fail(OpenFailed, kSystemErrorFileNotFound);
        note("open-failed", portName);
        return;
    }
    // Another window's claim: named only when that window has found its handset there.
    const auto elsewhere = claimedElsewhere_.find(portName);
    const auto shared = space_->held.find(portName);
    if (elsewhere != claimedElsewhere_.end() || shared != space_->held.end()) {
        // A test-set claim wins over a shared one. An unfound claim gives PortListenedTo; a found
        // one by another user gives PortClaimedForOtherUser with access denied; otherwise
        // PortClaimed with system error 0. otherUser comes only from claimElsewhere.
        const bool found =
            elsewhere != claimedElsewhere_.end() ? elsewhere->second.handsetFound : shared->second.second;
        const bool otherUser = elsewhere != claimedElsewhere_.end() && elsewhere->second.otherUser;
        const std::uint32_t refusal = otherUser ? kSystemErrorAccessDenied : 0;
        fail(!found ? PortListenedTo : otherUser ? PortClaimedForOtherUser : PortClaimed, refusal);
        note("open-claimed", portName);
        return;
    }
    // The claim is taken before the open finishes, so a slow open holds it while pending.
    claims_.insert(portName);
    space_->held[portName] = {this, false};
    note("claim", portName);
    if (found != ports_.end() && found->second.openTicks != 0) {
        const std::int32_t ticks = found->second.openTicks;
        // Example: at tick 5 with openTakes 3 the open is ready at 8, and openPending at tick 8
        // completes it.
        pending_[channel] = SlowOpen{portName, ticks == kOpenNeverFinishes ? kOpenNeverFinishes : tick_ + ticks};
        note("open-pending", portName);
        return;
    }
    completeOpen(channel, portName);
}

void FakeSerialChannel::completeOpen(std::int32_t channel, const std::string& name) {
    const auto found = ports_.find(name);
    // Availability is checked again because holdElsewhere may have changed it since the attempt.
    // An already open port also fails.
    const bool opens =
        found != ports_.end() && found->second.availability == PortAvailability::Present && !found->second.open;
    if (!opens) {
        // A port this fake does not know is absent; one open already is held, by this program.
        const bool held = found != ports_.end() && found->second.availability != PortAvailability::Absent;
        fail(OpenFailed, held ? found->second.heldError : kSystemErrorFileNotFound);
        note("open-failed", name);
        // A failed open gives back the claim openPort took.
        letGo(name);
        return;
    }
    found->second.open = true;
    found->second.queued.clear();
    channels_[channel] = name;
    // Success resets failure_ but leaves error_, so takeError still returns an earlier error.
    failure_ = SerialFailure{};
    note("open", name);
}

// True only while still waiting. False for an unknown channel, with no error set, and on the call
// that finishes the open, whether it opened or failed. The caller then checks lastFailure.
bool FakeSerialChannel::openPending(std::int32_t channel) {
    const auto found = pending_.find(channel);
    if (found == pending_.end()) return false;
    if (found->second.readyTick == kOpenNeverFinishes || tick_ < found->second.readyTick) return true;
    const std::string name = found->second.port;
    pending_.erase(found);
    completeOpen(channel, name);
    return false;
}

void FakeSerialChannel::abandonOpen(std::int32_t channel) {
    const auto found = pending_.find(channel);
    if (found == pending_.end()) {
        fail(NoOpenChannel, 0);
        return;
    }
    note("open-abandoned", found->second.port);
    // The channel number is freed at once, but the port stays outstanding until the abandoned open
    // finishes.
    abandoned_.push_back(found->second);
    pending_.erase(found);
}

void FakeSerialChannel::setLine(std::int32_t channel, LineSetting setting, std::int32_t value) {
    if (Port* port = portOf(channel)) port->settings.emplace_back(setting, value);
}

void FakeSerialChannel::defineLineState(std::int32_t channel) {
    if (Port* port = portOf(channel)) port->lineStateCalls.push_back("define");
}

void FakeSerialChannel::restoreLineState(std::int32_t channel) {
    if (Port* port = portOf(channel)) port->lineStateCalls.push_back("restore");
}

std::int32_t FakeSerialChannel::bytesWaiting(std::int32_t channel) {
    Port* port = portOf(channel);
    if (port == nullptr) return 0;
    // A dead port fails before a line error is considered. A line error leaves the queue
    // untouched.
    if (dead(*port)) {
        fail(QueryFailed, kSystemErrorGeneralFailure);
        return 0;
    }
    if (port->lineErrorTicks.count(tick_) != 0) {
        port->lineErrorTicks.erase(tick_);
        fail(LineError, 0);
        return 0;
    }
    return static_cast<std::int32_t>(port->queued.size());
}

Text FakeSerialChannel::readBytes(std::int32_t channel, std::int32_t count) {
    Port* port = portOf(channel);
    // A count of zero or less returns nothing and records no error.
    if (port == nullptr || count <= 0) return Text();
    if (dead(*port)) {
        fail(ReadFailed, kSystemErrorGeneralFailure);
        return Text();
    }
    const std::size_t handed = std::min(port->queued.size(), static_cast<std::size_t>(count));
    Text bytes = port->queued.substr(0, handed);
    port->queued.erase(0, handed);
    return bytes;
}

void FakeSerialChannel::writeBytes(std::int32_t channel, const Text& bytes) {
    Port* port = portOf(channel);
    if (port == nullptr) return;
    // Counted before any check, so failed and short writes use up a write number too. A dead port
    // overrides a scripted failure for that number.
    port->writes += 1;
    Text out = bytes;
    const auto failing = port->failingWrites.find(port->writes);
    if (dead(*port)) {
        out.clear();
        fail(WriteFailed, kSystemErrorGeneralFailure);
    } else if (failing != port->failingWrites.end()) {
        out = bytes.substr(0, std::min(failing->second, bytes.size()));
        fail(WriteFailed, 0);
    }
    port->written += out;
    // The device hears only the bytes that actually went out.
    if (port->device && !out.empty()) port->device->receive(out, tick_);
}

void FakeSerialChannel::closePort(std::int32_t channel) {
    const auto found = channels_.find(channel);
    if (found == channels_.end()) {
        fail(NoOpenChannel, 0);
        return;
    }
    Port& port = ports_[found->second];
    // The queue is dropped with the close, and "close" is logged before the claim's "let-go".
    port.open = false;
    port.queued.clear();
    const std::string name = found->second;
    note("close", name);
    channels_.erase(found);
    letGo(name);
}

void FakeSerialChannel::markFound(std::int32_t channel) {
    const auto found = channels_.find(channel);
    if (found == channels_.end()) {
        fail(NoOpenChannel, 0);
        return;
    }
    const auto held = space_->held.find(found->second);
    // Nothing happens without a claim entry or when the port is already marked, so "found" is
    // logged once per claim.
    if (held == space_->held.end() || held->second.second) return;
    held->second.second = true;
    note("found", found->second);
}

bool FakeSerialChannel::listPresentPorts(std::vector<Text>& names) {
    // Every read is logged, including failed ones.
    listReads_.push_back(tick_);
    if (listUnreadable_) {
        names.clear();
        fail(ListUnreadable, kSystemErrorAccessDenied);
        return false;
    }
    names = listed_;
    return true;
}

void FakeSerialChannel::fail(std::int32_t error, std::uint32_t systemError) {
    error_ = error;
    // error_ and failure_ are always set together, with the category derived from both codes.
    failure_ = SerialFailure{error, serialErrorCategory(error, systemError), systemError};
}

// Reading clears error_ only. lastFailure keeps the last failure until a successful open resets
// it.
std::int32_t FakeSerialChannel::takeError() {
    const std::int32_t error = error_;
    error_ = 0;
    return error;
}

}  // namespace zorvak
