// The port scan through the run controller against several fake ports. The input says which
// ports exist, which of them the system lists as present and whether the list can be read, what
// bytes each sends on which tick, when a port comes, goes, is listed, is held by another program
// or claimed by another window of this program (of this user or another, only listening or with
// its handset found there), how many ticks its opens take (or that they never finish), and when a
// line error strikes; the scan, the drain and the first steps of the conversation run on the fake's clock while the
// invariants are checked after every tick.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "serial/detection_scan.h"
#include "serial/listed_ports.h"
#include "tests/fakes/claim_audit.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_device_census.h"
#include "tests/fakes/fake_main_dialog.h"
#include "tests/fakes/fake_record_writer.h"
#include "tests/fakes/fake_serial_channel.h"
#include "tests/fuzz/invariant.h"
#include "ui/phase_screens.h"
#include "ui/window_constants.h"

namespace {

using namespace zorvak;

const Text kSignature = "ZQ-8\r\n";
constexpr std::int32_t kMaxPorts = 5;
// Port numbers the input may use: mostly the fixed 1 to 49 and the first above them, and from a
// high byte the numbers up to one past the last the list may name.
constexpr std::int32_t kLowPortNumbers = 64;
constexpr std::uint8_t kHighNumbersFrom = 192;
constexpr std::int32_t kHighestPortNumber = kLastListedPort + 1;
constexpr std::size_t kMaxChunkBytes = 64;
constexpr std::int32_t kMaxWaitTicks = 64;
// A listening window: the open's tick, then the settling ticks, then the examination.
constexpr std::int32_t kListeningWindowTicks = kSettleTicks + 1;
// Enough for the last window to end and, once found, for the drain and the first "Y".
constexpr std::int32_t kTicksAfterInput = kListeningWindowTicks + 8;
// Room for several passes over all 49 ports with a few of them listened to, and no more: every
// tick costs, and an input that waits longer only repeats what the scan has already done.
constexpr std::int32_t kTickLimit = 2000;
constexpr std::int32_t kAvailabilities = 3;

const PortAvailability kAvailability[kAvailabilities] = {PortAvailability::Present, PortAvailability::Absent,
                                                         PortAvailability::HeldElsewhere};

// Sends what the input scripted for each tick and remembers what it sent last.
class PortDevice : public FakeDevice {
public:
    Text sendAt(std::int32_t tick) override {
        const auto found = script_.find(tick);
        lastSent_ = found == script_.end() ? Text() : found->second;
        return lastSent_;
    }
    void add(std::int32_t tick, const Text& bytes) { script_[tick] += bytes; }
    const Text& lastSent() const { return lastSent_; }

private:
    std::map<std::int32_t, Text> script_;
    Text lastSent_;
};

struct Port {
    std::string name;
    std::shared_ptr<PortDevice> device = std::make_shared<PortDevice>();
    // What the port delivered since the scan last opened it, and that open's tick (-1: closed).
    Text heard;
    std::int32_t openedAt = -1;
    // The tick an open of the port started that has not finished (-1: none), and opens given up
    // by the scan that the channel has yet to finish.
    std::int32_t pendingSince = -1;
    std::int32_t abandonedOutstanding = 0;
    bool listed = true;
    bool claimedElsewhere = false;
    bool claimerFound = false;
    bool claimerOtherUser = false;
    // How the scan's latest attempt on the port ended, as the channel's event names it, and whether
    // it found the port absent; a refused claim adds whose it was: ":window", ":user" (both with the
    // handset found) or ":listened".
    std::string lastOutcome;
    bool foundAbsent = false;
};

// From this tick on: a port comes, goes or is taken by another program, or its opens take longer.
// With an availability come whether the system lists the port and whether its list can be read.
struct PortChange {
    std::int32_t tick;
    std::size_t port;
    bool availabilityChanges;
    PortAvailability availability;
    std::int32_t openTicks;
    bool listed = true;
    bool listUnreadable = false;
    bool claimedElsewhere = false;
    bool claimerFound = true;
    bool claimerOtherUser = false;
};

// One byte: the availability, and in its higher bits whether the port is listed, the list read,
// the port claimed by another window, that window only listening, and of another user.
PortChange availabilityFrom(std::int32_t tick, std::size_t port, std::uint8_t code) {
    constexpr std::uint8_t kUnlistedBit = 1;
    constexpr std::uint8_t kUnreadableBit = 2;
    constexpr std::uint8_t kClaimedBit = 4;
    constexpr std::uint8_t kListeningBit = 8;
    constexpr std::uint8_t kOtherUserBit = 16;
    const std::uint8_t flags = static_cast<std::uint8_t>(code / kAvailabilities);
    return {tick,
            port,
            true,
            kAvailability[code % kAvailabilities],
            0,
            (flags & kUnlistedBit) == 0,
            (flags & kUnreadableBit) != 0,
            (flags & kClaimedBit) != 0,
            (flags & kListeningBit) == 0,
            (flags & kOtherUserBit) != 0};
}

std::int32_t portNumberFrom(std::uint8_t code) {
    return code < kHighNumbersFrom ? 1 + code % kLowPortNumbers : code + 1;
}

// How long an open takes, from one input byte: mostly a few ticks, sometimes past the scan's
// limit for a pending open, or never.
std::int32_t openTicksFrom(std::uint8_t code) {
    constexpr std::uint8_t kNever = 255;
    constexpr std::uint8_t kLongFrom = 128;
    constexpr std::int32_t kLongStepTicks = 6;
    if (code == kNever) return kOpenNeverFinishes;
    if (code < kLongFrom) return code;
    return (code - kLongFrom) * kLongStepTicks;
}

// The number of every name the scan could give a port, 0 for any other name.
std::int32_t numberNamed(const std::string& name) {
    static const std::map<std::string, std::int32_t> numbers = [] {
        std::map<std::string, std::int32_t> all;
        for (std::int32_t number = kFirstPort; number <= kHighestPortNumber; ++number)
            all[portNameFor(number)] = number;
        return all;
    }();
    const auto found = numbers.find(name);
    return found == numbers.end() ? 0 : found->second;
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return offset_ >= size_; }
    std::uint8_t next() { return offset_ < size_ ? data_[offset_++] : 0; }
    Text bytes(std::size_t count) {
        const std::size_t taken = std::min(count, size_ - std::min(offset_, size_));
        Text out(reinterpret_cast<const char*>(data_ + offset_), taken);
        offset_ += taken;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

enum Operation : std::uint8_t { Bytes, Announce, Wait, NextTick, Availability, LineError, SlowOpen, kOperations };

// Reads the whole input into the ports' scripts; returns the last tick it mentions.
std::int32_t readScript(Reader& in, std::vector<Port>& ports, std::vector<PortChange>& changes,
                        FakeSerialChannel& serial) {
    const std::int32_t count = 1 + in.next() % kMaxPorts;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t number = portNumberFrom(in.next());
        auto taken = [&ports](const std::string& name) {
            return std::any_of(ports.begin(), ports.end(), [&name](const Port& p) { return p.name == name; });
        };
        while (taken(portNameFor(number))) number = number % kHighestPortNumber + 1;
        Port port;
        port.name = portNameFor(number);
        changes.push_back(availabilityFrom(1, ports.size(), in.next()));
        ports.push_back(std::move(port));
    }
    std::int32_t tick = 1;
    while (!in.done() && tick < kTickLimit) {
        const std::uint8_t code = in.next();
        const std::size_t index = static_cast<std::size_t>(code / kOperations) % ports.size();
        Port& port = ports[index];
        switch (code % kOperations) {
        case Bytes:
            port.device->add(tick, in.bytes(in.next() % (kMaxChunkBytes + 1)));
            break;
        case Announce:
            port.device->add(tick, kSignature);
            break;
        case Wait:
            tick += 1 + in.next() % kMaxWaitTicks;
            break;
        case NextTick:
            tick += 1;
            break;
        case Availability:
            changes.push_back(availabilityFrom(tick, index, in.next()));
            break;
        case SlowOpen:
            changes.push_back({tick, index, false, PortAvailability::Present, openTicksFrom(in.next())});
            break;
        case LineError:
            serial.lineErrorOn(port.name, tick);
            break;
        }
    }
    return std::min(tick, kTickLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RunState state;
    FakeSerialChannel serial;
    FakeMainDialog dialog;
    FakeClock clock;
    FakeRecordWriter record;
    FakeDeviceCensus census;
    Program program(state, dialog, serial, census, clock, nullptr, record);

    Reader in(data, size);
    std::vector<Port> ports;
    std::vector<PortChange> changes;
    const std::int32_t lastScriptedTick = readScript(in, ports, changes, serial);
    auto portNamed = [&ports](const std::string& name) -> Port* {
        for (Port& port : ports) {
            if (port.name == name) return &port;
        }
        return nullptr;
    };

    state.shared.signature = kSignature;
    state.shared.dialogWindow = FakeMainDialog::window();
    dialog.showModal(state.shared.dialogWindow, program.handler());

    std::size_t eventsSeen = 0;
    ClaimAudit claims;
    std::size_t nextChange = 0;
    Port* openPort = nullptr;
    const Port* handsetPort = nullptr;
    bool listUnreadable = false;
    // The listed ports above COM49 as the scan last read them, and the number it tried last.
    std::size_t listReadsSeen = 0;
    std::set<std::int32_t> listedAbove;
    std::int32_t lastTried = 0;
    for (std::int32_t tick = 1; tick <= lastScriptedTick + kTicksAfterInput; ++tick) {
        for (; nextChange < changes.size() && changes[nextChange].tick == tick; ++nextChange) {
            const PortChange& change = changes[nextChange];
            Port& port = ports[change.port];
            if (change.availabilityChanges) {
                serial.addPort(port.name, change.availability, port.device);
                serial.claimElsewhere(port.name, change.claimedElsewhere, change.claimerFound, change.claimerOtherUser);
                port.claimedElsewhere = change.claimedElsewhere;
                port.claimerFound = change.claimerFound;
                port.claimerOtherUser = change.claimerOtherUser;
                port.listed = change.listed;
                listUnreadable = change.listUnreadable;
                // Another driver's name beside them, and the ports as their drivers name them.
                std::vector<Text> names = {"CNCA0"};
                for (const Port& each : ports) {
                    if (each.listed) names.push_back("COM" + std::to_string(numberNamed(each.name)));
                }
                serial.listPorts(names);
                serial.listUnreadable(listUnreadable);
            } else {
                serial.openTakes(port.name, change.openTicks);
            }
        }
        serial.advanceTick();
        // Only the port the scan holds hears anything; the fake drops what closed ports are sent.
        if (openPort != nullptr) openPort->heard += openPort->device->lastSent();
        dialog.tick();
        if (serial.listReads().size() != listReadsSeen) {
            listReadsSeen = serial.listReads().size();
            listedAbove.clear();
            for (const Port& port : ports) {
                const std::int32_t number = numberNamed(port.name);
                if (!listUnreadable && port.listed && number > kLastPort && number <= kLastListedPort) {
                    listedAbove.insert(number);
                }
            }
        }

        for (; eventsSeen < serial.events().size(); ++eventsSeen) {
            const FakeSerialChannel::Event& event = serial.events()[eventsSeen];
            const std::int32_t number = numberNamed(event.port);
            Port* port = portNamed(event.port);
            const bool attempt = event.what == "open" || event.what == "open-failed" || event.what == "open-pending" ||
                                 event.what == "open-busy" || event.what == "open-claimed";
            // Only an open is a try: the channel closing the late handle of an open the scan gave
            // up in an earlier pass may fall in a pass whose list no longer holds that port.
            if (attempt) {
                check((number >= kFirstPort && number <= kLastPort) || listedAbove.count(number) == 1,
                      "only COM1 to COM49 and the ports listed above them as the pass began are tried");
            }
            // A pending open ends in "open" or "open-failed". An attempt on a port whose earlier
            // open the scan gave up is allowed: the channel refuses it while that one is outstanding.
            const bool completes =
                port != nullptr && port->pendingSince >= 0 && (event.what == "open" || event.what == "open-failed");
            if (attempt && !completes) {
                check(number == kFirstPort || number > lastTried, "a pass tries its ports in number order");
                lastTried = number;
            }
            if (port == nullptr) continue;
            if (attempt && !completes) {
                check(port->openedAt < 0 && port->pendingSince < 0, "no port is opened twice at once");
                if (event.what == "open" || event.what == "open-pending") {
                    check(!port->claimedElsewhere, "a port claimed elsewhere is never opened");
                }
            }
            if (event.what != "close" && event.what != "late-handle-closed" && event.what != "open-pending") {
                port->lastOutcome = event.what;
                // Claims change only between ticks, so the port's claimer now is the one met.
                if (event.what == "open-claimed") {
                    port->lastOutcome += !port->claimerFound      ? ":listened"
                                         : port->claimerOtherUser ? ":user"
                                                                  : ":window";
                }
                port->foundAbsent = event.absent;
            }
            if (event.what == "open") {
                check(openPort == nullptr && port->abandonedOutstanding == 0, "no port is opened twice at once");
                port->openedAt = event.tick;
                port->pendingSince = -1;
                port->heard.clear();
                openPort = port;
            } else if (event.what == "open-pending") {
                port->pendingSince = event.tick;
            } else if (event.what == "open-failed") {
                port->pendingSince = -1;
            } else if (event.what == "open-abandoned") {
                check(port->pendingSince >= 0, "only a pending open is given up");
                port->pendingSince = -1;
                port->abandonedOutstanding += 1;
            } else if (event.what == "late-handle-closed") {
                port->abandonedOutstanding -= 1;
            } else if (event.what == "close") {
                port->openedAt = -1;
                if (openPort == port) openPort = nullptr;
            }
        }
        check(serial.openChannels() <= 1, "the scan holds at most one port open");
        const std::string claimBroken = claims.follow(serial);
        if (!claimBroken.empty()) std::fprintf(stderr, "%s\n", claimBroken.c_str());
        check(claimBroken.empty(), "no claim outlives its port's handle, and no handle is without its claim");

        if (state.scan.handsetFound && handsetPort == nullptr) {
            check(openPort != nullptr && openPort->name == portNameFor(state.scan.portNumber),
                  "the port found is the open port under test");
            check(openPort->heard.find(kSignature) != Text::npos, "the port found announced in its window");
            for (const Port& port : ports)
                check(serial.written(port.name).empty(), "nothing is written while scanning");
            handsetPort = openPort;
        }
        if (handsetPort != nullptr) {
            check(serial.foundHeld(handsetPort->name) == serial.claimHeld(handsetPort->name),
                  "the handset's port is marked found for as long as it is claimed");
        }
        check(openPort == nullptr || openPort == handsetPort || tick - openPort->openedAt <= kListeningWindowTicks,
              "a port that does not announce is closed within its listening window");
        for (const Port& port : ports) {
            check(port.pendingSince < 0 || tick - port.pendingSince <= kOpenLimitInTicks,
                  "an open that does not finish is given up within its limit");
        }
        if (dialog.has(ScanProgressBar)) {
            const FakeMainDialog::Control& bar = dialog.control(ScanProgressBar);
            check(bar.position >= bar.rangeLow && bar.position <= bar.rangeHigh, "the scan bar stays within its range");
            if (state.shared.phase == RunPhase::Scanning && listReadsSeen > 0) {
                check(bar.rangeHigh == kLastPort + 1 + static_cast<std::int32_t>(listedAbove.size()),
                      "the scan bar's range counts the ports the pass tries above COM49");
            }
        }
        // A port told in use was refused the last time it was tried, by another program or by a
        // window that had found its handset there; never one that opened, one another window only
        // listened to, nor one refused only because this window's own open is outstanding.
        for (const std::int32_t number : state.scan.inUse.byPrograms) {
            const Port* port = portNamed(portNameFor(number));
            check(port != nullptr && port->lastOutcome == "open-failed", "a port told held was refused its open");
        }
        for (const std::int32_t number : state.scan.inUse.byWindows) {
            const Port* port = portNamed(portNameFor(number));
            check(port != nullptr && port->lastOutcome == "open-claimed:window",
                  "a port told claimed by a window was refused by one that had found its handset there");
        }
        for (const std::int32_t number : state.scan.inUse.byOtherUsers) {
            const Port* port = portNamed(portNameFor(number));
            check(port != nullptr && port->lastOutcome == "open-claimed:user",
                  "a port told claimed for another user was refused by such a window that had found its handset");
        }
        if (state.shared.phase == RunPhase::Scanning) {
            const Text told = dialog.has(SearchLineLabel) ? dialog.control(SearchLineLabel).text : "";
            const Text inUse = portsInUseText(state.scan.inUse);
            check(inUse.empty() || told == inUse, "the searching screen tells the ports in use first");
            // A port whose latest attempt found no such device is never named, whatever the line says.
            for (const Port& port : ports) {
                if (!port.foundAbsent) continue;
                const Text name = "COM" + std::to_string(numberNamed(port.name));
                std::size_t at = told.find(name);
                while (at != Text::npos) {
                    const std::size_t end = at + name.size();
                    check(end < told.size() && told[end] >= '0' && told[end] <= '9',
                          "the searching line never names a port found absent");
                    at = told.find(name, end);
                }
            }
        }
        check(state.scan.settleTicks >= 0 && state.scan.settleTicks <= kSettleTicks, "settleTicks within 0..35");
        // Nothing but an upgrade conversation can follow once the handset has been found.
        if (state.shared.phase == RunPhase::AwaitingAnswer) break;
    }
    // Writes only ever add up, so one look at the end sees every byte written to any port.
    for (const Port& port : ports) {
        check(&port == handsetPort || serial.written(port.name).empty(), "only the handset's port is ever written to");
    }
    return 0;
}
