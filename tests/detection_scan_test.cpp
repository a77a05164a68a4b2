// The port scan against fake ports: names, order, timing, recognising the announcement.
#include "serial/detection_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "serial/listed_ports.h"

#include "tests/fakes/claim_audit.h"
#include "tests/fakes/fake_serial_channel.h"

namespace zorvak {
namespace {

const Text kAnnouncement = "ZQ-8\r\n";

struct ScanRig {
    RunState state;
    FakeSerialChannel serial;
    std::vector<std::int32_t> pauses;
    DetectionScan scan{state.scan, state.shared, serial, [this](std::int32_t ms) { pauses.push_back(ms); }};

    ScanRig() { state.shared.signature = kAnnouncement; }

    void tick() {
        serial.advanceTick();
        scan.scanStep();
    }
    // Ticks until found; returns the tick it was found on, or -1.
    std::int32_t tickUntilFound(std::int32_t limit) {
        for (std::int32_t i = 0; i < limit; ++i) {
            tick();
            if (state.scan.handsetFound) return serial.tick();
        }
        return -1;
    }
    std::vector<FakeSerialChannel::Event> eventsAt(const std::string& what) const {
        std::vector<FakeSerialChannel::Event> found;
        for (const auto& e : serial.events())
            if (e.what == what) found.push_back(e);
        return found;
    }
};

// Only COM1 to COM9 are DOS device names that open bare; every higher port needs the device namespace.
TEST(DetectionScan, NamesShortAndLongPorts) {
    const std::pair<std::int32_t, Text> cases[] = {
        {1, "COM1"},          {9, "COM9"},          {10, "\\\\.\\COM10"}, {23, "\\\\.\\COM23"},
        {49, "\\\\.\\COM49"}, {50, "\\\\.\\COM50"}, {57, "\\\\.\\COM57"}, {255, "\\\\.\\COM255"},
    };
    for (const auto& c : cases) EXPECT_EQ(portNameFor(c.first), c.second) << c.first;
}

TEST(DetectionScan, TriesCom1ToCom49ThenStartsAgainAndNeverCom50) {
    ScanRig rig;  // no port exists at all
    for (int i = 0; i < 49 * 2 + 1; ++i) rig.tick();
    const auto failed = rig.eventsAt("open-failed");
    ASSERT_EQ(failed.size(), 99u);
    for (std::size_t i = 0; i < failed.size(); ++i) {
        EXPECT_EQ(failed[i].port, portNameFor(static_cast<std::int32_t>(i % 49) + 1)) << i;
        EXPECT_EQ(failed[i].tick, static_cast<std::int32_t>(i) + 1);
    }
    EXPECT_EQ(rig.state.scan.portNumber, 1);
    EXPECT_FALSE(rig.state.scan.portOpen);
    // An open that has already failed is not followed by the pause: idling costs no sleeps.
    EXPECT_TRUE(rig.pauses.empty());
}

TEST(DetectionScan, TimingWithASilentPortAnAbsentOneAndTheHandset) {
    ScanRig rig;
    auto handset = std::make_shared<ScriptedDevice>();
    for (int t = 1; t < 200; t += 7) handset->at(t, kAnnouncement);
    rig.serial.addPort("COM1", PortAvailability::Present);
    rig.serial.addPort("COM3", PortAvailability::Present, handset);

    EXPECT_EQ(rig.tickUntilFound(200), 75);
    const auto& events = rig.serial.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].what, "open");
    EXPECT_EQ(events[0].port, "COM1");
    EXPECT_EQ(events[0].tick, 1);
    EXPECT_EQ(events[1].what, "close");
    EXPECT_EQ(events[1].tick, 37);
    EXPECT_EQ(events[2].what, "open-failed");
    EXPECT_EQ(events[2].port, "COM2");
    EXPECT_EQ(events[2].tick, 38);
    EXPECT_EQ(events[3].what, "open");
    EXPECT_EQ(events[3].port, "COM3");
    EXPECT_EQ(events[3].tick, 39);
    EXPECT_TRUE(rig.serial.isOpen("COM3"));
    EXPECT_EQ(rig.state.scan.portNumber, 3);
    EXPECT_TRUE(rig.state.scan.portOpen);
    EXPECT_EQ(rig.state.scan.settleTicks, 0);
    // The two ports that exist get the pause before their settings; absent COM2 does not.
    EXPECT_EQ(rig.pauses, std::vector<std::int32_t>(2, kPauseAfterOpenInMs));

    // Every opened port got the nine settings in order.
    std::vector<std::pair<LineSetting, std::int32_t>> expected;
    for (const auto& s : kLineSettings) expected.emplace_back(s.setting, s.value);
    EXPECT_EQ(rig.serial.settings("COM1"), expected);
    EXPECT_EQ(rig.serial.settings("COM3"), expected);
    // The rest of the line state follows the nine; only the port that stayed silent gets its
    // own state back before it is closed.
    EXPECT_EQ(rig.serial.lineStateCalls("COM1"), (std::vector<std::string>{"define", "restore"}));
    EXPECT_EQ(rig.serial.lineStateCalls("COM3"), (std::vector<std::string>{"define"}));
    // Listening sends nothing.
    EXPECT_EQ(rig.serial.written("COM1"), "");
    EXPECT_EQ(rig.serial.written("COM3"), "");
}

TEST(DetectionScan, RecognisesOnlyTheExactAnnouncementWithinTheWindow) {
    // The handset's port is COM1: opened on tick 1, examined on tick 37.
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, Text>> arrivals;
        bool found;
    } const cases[] = {
        {"two other bytes then two announcements", {{5, "xy"}, {6, "ZQ-8\r\n"}, {7, "ZQ-8\r\n"}}, true},
        {"announcement split across ticks", {{5, "Z"}, {6, "Q-8\r"}, {7, "\n"}}, true},
        {"announcement amid other text", {{5, "abcZQ-8\r\ndef"}}, true},
        {"LF alone", {{5, "ZQ-8\n"}}, false},
        {"lower case", {{5, "zq-8\r\n"}}, false},
        {"CR at the end, LF after the examination", {{36, "ZQ-8\r"}, {38, "\n"}}, false},
        {"bytes before the port was opened are not heard", {{0, "ZQ-8\r\n"}}, false},
        {"nothing at all", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRig rig;
        auto device = std::make_shared<ScriptedDevice>();
        for (const auto& a : c.arrivals) device->at(a.first, a.second);
        rig.serial.addPort("COM1", PortAvailability::Present, device);
        for (int i = 0; i < 37; ++i) rig.tick();
        EXPECT_EQ(rig.state.scan.handsetFound, c.found);
        EXPECT_EQ(rig.serial.isOpen("COM1"), c.found);
        EXPECT_EQ(rig.state.scan.portOpen, c.found);
    }
}

TEST(DetectionScan, ReadsAndClosesADeviceThatChattersOtherText) {
    ScanRig rig;
    auto chatter = std::make_shared<ScriptedDevice>();
    for (int t = 1; t < 40; ++t) chatter->at(t, "TEMP 21.5C\r\n");
    rig.serial.addPort("COM1", PortAvailability::Present, chatter);
    rig.serial.addPort("COM2", PortAvailability::HeldElsewhere);
    for (int i = 0; i < 38; ++i) rig.tick();
    EXPECT_FALSE(rig.state.scan.handsetFound);
    EXPECT_FALSE(rig.serial.isOpen("COM1"));
    const auto closes = rig.eventsAt("close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].tick, 37);
    const auto failed = rig.eventsAt("open-failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].port, "COM2");
    EXPECT_EQ(rig.serial.openChannels(), 0u);
}

TEST(DetectionScan, ALineErrorAtTheExaminationHidesTheHandsetUntilTheNextPass) {
    ScanRig rig;
    auto handset = std::make_shared<ScriptedDevice>();
    for (int t = 1; t < 4000; t += 7) handset->at(t, kAnnouncement);
    rig.serial.addPort("COM1", PortAvailability::Present, handset);
    rig.serial.lineErrorOn("COM1", 37);
    // First pass: closed on tick 37; COM2..COM49 fail on ticks 38..85; COM1 again on 86, found on 122.
    EXPECT_EQ(rig.tickUntilFound(400), 122);
    EXPECT_EQ(rig.eventsAt("close").size(), 1u);
}

TEST(DetectionScan, DrainDiscardsWhatArrivedSinceTheExamination) {
    ScanRig rig;
    auto handset = std::make_shared<ScriptedDevice>();
    handset->at(10, kAnnouncement).at(38, "ZQ-8\r\nZQ");
    rig.serial.addPort("COM1", PortAvailability::Present, handset);
    ASSERT_EQ(rig.tickUntilFound(40), 37);
    rig.serial.advanceTick();
    rig.scan.drainPort();
    EXPECT_EQ(rig.serial.bytesWaiting(rig.state.scan.channel), 0);
    EXPECT_TRUE(rig.serial.isOpen("COM1"));
}

TEST(DetectionScan, ASlowOpenIsWaitedOnAcrossTicksWithThePortShown) {
    // COM1 is absent; COM2's open is attempted on tick 2 and finishes N ticks later.
    struct Case {
        const char* name;
        std::int32_t openTicks;
        bool handsetOnSlowPort;
    } const cases[] = {
        {"one tick", 1, true},
        {"three seconds", 200, true},
        {"just inside the limit", kOpenLimitInTicks - 1, true},
        {"a slow failure moves on to the next port", 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRig rig;
        auto handset = std::make_shared<ScriptedDevice>();
        for (int t = 1; t < 4000; t += 7) handset->at(t, kAnnouncement);
        // A slow failure: a port that exists but is refused, as one held by another program.
        rig.serial.addPort("COM2", c.handsetOnSlowPort ? PortAvailability::Present : PortAvailability::HeldElsewhere,
                           c.handsetOnSlowPort ? handset : nullptr);
        rig.serial.openTakes("COM2", c.openTicks);
        rig.serial.addPort("COM3", PortAvailability::Present, c.handsetOnSlowPort ? nullptr : handset);

        const std::int32_t finished = 2 + c.openTicks;
        for (std::int32_t t = 1; t < finished; ++t) {
            rig.tick();
            if (t >= 2) {
                ASSERT_EQ(rig.state.scan.portNumber, 2) << "tick " << t;
                ASSERT_FALSE(rig.state.scan.portOpen) << "tick " << t;
            }
        }
        const std::int32_t found = rig.tickUntilFound(4000);
        const auto& events = rig.serial.events();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[1].what, "open-pending");
        EXPECT_EQ(events[1].tick, 2);
        EXPECT_EQ(events[2].port, "COM2");
        EXPECT_EQ(events[2].tick, finished);
        if (c.handsetOnSlowPort) {
            EXPECT_EQ(events[2].what, "open");
            EXPECT_EQ(found, finished + kSettleTicks + 1);
            EXPECT_EQ(rig.state.scan.portNumber, 2);
            EXPECT_EQ(rig.serial.settings("COM2").size(), std::size(kLineSettings));
        } else {
            EXPECT_EQ(events[2].what, "open-failed");
            EXPECT_EQ(events[3].port, "COM3");
            EXPECT_EQ(events[3].what, "open");
            EXPECT_EQ(events[3].tick, finished + 1);
            EXPECT_EQ(found, finished + 1 + kSettleTicks + 1);
        }
        EXPECT_TRUE(rig.eventsAt("open-busy").empty());
        EXPECT_TRUE(rig.eventsAt("open-abandoned").empty());
    }
}

TEST(DetectionScan, AnOpenThatNeverFinishesIsGivenUpAfterTheLimit) {
    // COM1 absent, COM2's open never finishes, COM3 absent, the handset on COM4.
    ScanRig rig;
    auto handset = std::make_shared<ScriptedDevice>();
    for (int t = 1; t < 4000; t += 7) handset->at(t, kAnnouncement);
    rig.serial.addPort("COM2", PortAvailability::Present);
    rig.serial.openTakes("COM2", kOpenNeverFinishes);
    rig.serial.addPort("COM4", PortAvailability::Present, handset);

    const std::int32_t givenUp = 2 + kOpenLimitInTicks;
    for (std::int32_t t = 1; t < givenUp; ++t) {
        rig.tick();
        if (t >= 2) {
            ASSERT_EQ(rig.state.scan.portNumber, 2) << "tick " << t;
        }
    }
    EXPECT_TRUE(rig.eventsAt("open-abandoned").empty());
    rig.tick();
    const auto abandoned = rig.eventsAt("open-abandoned");
    ASSERT_EQ(abandoned.size(), 1u);
    EXPECT_EQ(abandoned[0].port, "COM2");
    EXPECT_EQ(abandoned[0].tick, givenUp);
    EXPECT_FALSE(rig.state.scan.portOpen);

    // COM3 is tried on the next tick, COM4 after it, and the handset is found there.
    EXPECT_EQ(rig.tickUntilFound(100), givenUp + 2 + kSettleTicks + 1);
    EXPECT_EQ(rig.state.scan.portNumber, 4);
    EXPECT_EQ(rig.eventsAt("open-pending").size(), 1u);
    EXPECT_TRUE(rig.eventsAt("open-busy").empty());
    EXPECT_EQ(rig.serial.openChannels(), 1u);
}

TEST(DetectionScan, AStuckPortIsNotOpenedAgainOnTheNextPass) {
    ScanRig rig;  // only COM2 exists, and its open never finishes
    rig.serial.addPort("COM2", PortAvailability::Present);
    rig.serial.openTakes("COM2", kOpenNeverFinishes);
    const std::int32_t passTicks = kOpenLimitInTicks + kLastPort;
    for (std::int32_t t = 0; t < 3 * passTicks; ++t) rig.tick();
    // Given up once; every later pass finds the first open still outstanding and moves on at once.
    EXPECT_EQ(rig.eventsAt("open-pending").size(), 1u);
    EXPECT_EQ(rig.eventsAt("open-abandoned").size(), 1u);
    EXPECT_GE(rig.eventsAt("open-busy").size(), 2u);
    for (const auto& busy : rig.eventsAt("open-busy")) EXPECT_EQ(busy.port, "COM2");
}

// The ports one pass tries, in order, when no port opens: one failed open per tick.
std::vector<Text> onePassOfAbsentPorts(ScanRig& rig, std::size_t ports) {
    for (std::size_t i = 0; i < ports; ++i) rig.tick();
    std::vector<Text> tried;
    for (const auto& e : rig.eventsAt("open-failed")) tried.push_back(e.port);
    return tried;
}

TEST(DetectionScan, APassTriesCom1ToCom49ThenTheListedPortsAbove) {
    struct Case {
        const char* name;
        std::vector<Text> listed;
        bool unreadable;
        std::vector<std::int32_t> above;
    } const cases[] = {
        {"numbers above and below 50", {"COM3", "COM57", "COM49", "COM50", "COM1"}, false, {50, 57}},
        {"listed out of order", {"COM200", "COM60", "COM51"}, false, {51, 60, 200}},
        {"COM255 is the last, COM256 is out", {"COM256", "COM255", "COM1000"}, false, {255}},
        {"names of other drivers",
         {"CNCA0", "COM", "COM5x", "COM 57", "\\\\.\\COM58", "COM-59", "LPT60", "COM+61"},
         false,
         {}},
        {"leading zeros name another device", {"COM057", "COM0", "COM00050"}, false, {}},
        {"any case, as Windows names devices", {"com70", "Com71"}, false, {70, 71}},
        {"duplicates are tried once", {"COM57", "COM57", "com57", "COM58"}, false, {57, 58}},
        {"an empty list", {}, false, {}},
        {"a list that cannot be read", {"COM57"}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.unreadable) {
            EXPECT_EQ(listedPortsAboveFixedRange(c.listed), c.above);
        }
        ScanRig rig;  // no port opens
        rig.serial.listPorts(c.listed);
        rig.serial.listUnreadable(c.unreadable);
        std::vector<Text> wanted;
        for (std::int32_t port = kFirstPort; port <= kLastPort; ++port) wanted.push_back(portNameFor(port));
        for (std::int32_t port : c.above) wanted.push_back(portNameFor(port));
        wanted.push_back("COM1");  // the next pass starts over
        EXPECT_EQ(onePassOfAbsentPorts(rig, wanted.size()), wanted);
        EXPECT_EQ(rig.state.scan.barHigh, kLastPort + 1 + static_cast<std::int32_t>(c.above.size()));
    }
}

TEST(DetectionScan, TheHandsetOnAListedPortAfterASilentOneAndAHeldOne) {
    ScanRig rig;
    auto handset = std::make_shared<ScriptedDevice>();
    for (int t = 1; t < 400; t += 7) handset->at(t, kAnnouncement);
    rig.serial.addPort("COM3", PortAvailability::Present);
    rig.serial.addPort("\\\\.\\COM52", PortAvailability::HeldElsewhere);
    rig.serial.addPort("\\\\.\\COM57", PortAvailability::Present, handset);
    rig.serial.listPorts({"COM3", "COM57", "COM52"});

    // COM1 and COM2 fail on ticks 1 and 2; COM3 listens from 3 and closes on 39; COM4 to COM49
    // fail on 40 to 85; COM52, held by another program, fails on 86; COM57 opens on 87.
    EXPECT_EQ(rig.tickUntilFound(400), 87 + kSettleTicks + 1);
    const auto opens = rig.eventsAt("open");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].port, "COM3");
    EXPECT_EQ(opens[0].tick, 3);
    EXPECT_EQ(opens[1].port, "\\\\.\\COM57");
    EXPECT_EQ(opens[1].tick, 87);
    const auto failed = rig.eventsAt("open-failed");
    ASSERT_EQ(failed.size(), 2u + 46u + 1u);
    EXPECT_EQ(failed.back().port, "\\\\.\\COM52");
    EXPECT_EQ(failed.back().tick, 86);
    EXPECT_EQ(rig.state.scan.portNumber, 57);
    EXPECT_TRUE(rig.serial.isOpen("\\\\.\\COM57"));
    EXPECT_EQ(rig.serial.settings("\\\\.\\COM57").size(), std::size(kLineSettings));
    EXPECT_EQ(rig.state.scan.barPosition, kLastPort + 2);
    EXPECT_EQ(rig.state.scan.barHigh, kLastPort + 3);
    // Read once, as the pass started; nothing is written to any port while listening.
    EXPECT_EQ(rig.serial.listReads(), std::vector<std::int32_t>{1});
    EXPECT_EQ(rig.serial.written("\\\\.\\COM57"), "");
}

TEST(DetectionScan, AnAdapterListedDuringTheSearchIsTriedFromTheNextPass) {
    ScanRig rig;
    auto handset = std::make_shared<ScriptedDevice>();
    for (int t = 1; t < 800; t += 7) handset->at(t, kAnnouncement);
    rig.serial.addPort("\\\\.\\COM60", PortAvailability::Present, handset);
    rig.serial.listPorts({"COM51"});
    // First pass: COM1 to COM49 and COM51 on ticks 1 to 50. The adapter appears on tick 20.
    for (int i = 0; i < 19; ++i) rig.tick();
    rig.serial.listPorts({"COM51", "COM60"});
    for (int i = 19; i < 50; ++i) rig.tick();
    EXPECT_TRUE(rig.eventsAt("open").empty());
    EXPECT_EQ(rig.state.scan.portNumber, 51);
    // Second pass from tick 51: the list is read again, COM51 fails on 100, COM60 opens on 101.
    EXPECT_EQ(rig.tickUntilFound(400), 101 + kSettleTicks + 1);
    EXPECT_EQ(rig.serial.listReads(), (std::vector<std::int32_t>{1, 51}));
    EXPECT_EQ(rig.state.scan.portNumber, 60);
    EXPECT_EQ(rig.state.scan.barHigh, kLastPort + 3);

    // And a port that goes from the list is no longer tried from the pass after.
    ScanRig gone;
    gone.serial.listPorts({"COM51"});
    gone.tick();
    gone.serial.listPorts({});
    const auto tried = onePassOfAbsentPorts(gone, 50 + 49 + 1);
    EXPECT_EQ(tried[49], "\\\\.\\COM51");
    EXPECT_EQ(tried[50], "COM1");
    EXPECT_EQ(tried[99], "COM1");
}

TEST(DetectionScan, TheBarCountsTheListedPortsOfEachPass) {
    ScanRig rig;  // no port opens
    rig.serial.listPorts({"COM50", "COM99", "COM255"});
    std::vector<std::int32_t> positions;
    for (int i = 0; i < 52; ++i) {
        rig.tick();
        positions.push_back(rig.state.scan.barPosition);
        ASSERT_EQ(rig.state.scan.barHigh, 53) << "tick " << i + 1;
    }
    for (std::int32_t port = 1; port <= kLastPort; ++port) EXPECT_EQ(positions[port - 1], port);
    EXPECT_EQ(positions[49], 50);
    EXPECT_EQ(positions[50], 51);
    EXPECT_EQ(positions[51], 52);
    // The next pass lists none: the bar is back to COM1 to COM49 as its own range.
    rig.serial.listPorts({});
    rig.tick();
    EXPECT_EQ(rig.state.scan.barPosition, 1);
    EXPECT_EQ(rig.state.scan.barHigh, kLastPort + 1);
}

// A port another window has claimed costs what a port that fails to open costs: one tick, no
// pause, nothing opened or written, and the ports after it keep their ticks.
TEST(DetectionScan, APortClaimedElsewhereIsPassedOverLikeAFailedOpen) {
    struct Case {
        const char* name;
        PortAvailability com2;
        bool claimedElsewhere;
        bool claimedHere;  // taken and let go in the tick of the failed open
    } const cases[] = {
        {"absent", PortAvailability::Absent, false, false},
        {"held by another program", PortAvailability::HeldElsewhere, false, true},
        {"claimed by another window", PortAvailability::Present, true, false},
        {"held by another program, claimed by another window", PortAvailability::HeldElsewhere, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRig rig;
        auto handset = std::make_shared<ScriptedDevice>();
        for (int t = 1; t < 200; t += 7) handset->at(t, kAnnouncement);
        rig.serial.addPort("COM1", PortAvailability::Present);
        rig.serial.addPort("COM2", c.com2, std::make_shared<ScriptedDevice>());
        rig.serial.claimElsewhere("COM2", c.claimedElsewhere);
        rig.serial.addPort("COM3", PortAvailability::Present, handset);
        ClaimAudit audit;
        std::int32_t found = -1;
        for (std::int32_t t = 0; t < 200 && found < 0; ++t) {
            rig.tick();
            ASSERT_EQ(audit.follow(rig.serial), "");
            if (rig.state.scan.handsetFound) found = rig.serial.tick();
        }
        // COM1 listened to from tick 1 and closed on 37, COM2 passed over on 38, COM3 opened on 39.
        EXPECT_EQ(found, 75);
        const auto opens = rig.eventsAt("open");
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_EQ(opens[1].port, "COM3");
        EXPECT_EQ(opens[1].tick, 39);
        const auto refused = rig.eventsAt(c.claimedElsewhere ? "open-claimed" : "open-failed");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].port, "COM2");
        EXPECT_EQ(refused[0].tick, 38);
        EXPECT_EQ(rig.serial.lastFailure().error, 0);  // COM3's open started afresh
        EXPECT_EQ(rig.pauses.size(), 2u);
        EXPECT_EQ(rig.serial.settings("COM2").size(), 0u);
        EXPECT_EQ(rig.serial.written("COM2"), "");
        std::vector<std::string> com2Claims;
        for (const auto& e : rig.serial.claimLog())
            if (e.port == "COM2") com2Claims.push_back(e.what + "@" + std::to_string(e.tick));
        EXPECT_EQ(com2Claims,
                  c.claimedHere ? (std::vector<std::string>{"claim@38", "let-go@38"}) : std::vector<std::string>{});
        EXPECT_FALSE(rig.serial.claimHeld("COM1"));
        EXPECT_TRUE(rig.serial.claimHeld("COM3"));
    }
}

// Another window's claim is told only once that window has found its handset on the port: of this
// user's windows as another window's, of a window of another user's session or an elevated copy
// (whose claim this window may not even open) as another user's. A port another window only
// listens to is passed over as an absent one is, untold, and tried again on every pass.
TEST(DetectionScan, AnotherWindowsClaimIsToldOnlyWhenItHasFoundItsHandset) {
    struct Case {
        const char* name;
        bool handsetFound;
        bool otherUser;
        SerialErrorCategory refusal;
        PortsInUse told;
    } const cases[] = {
        {"a window that only listens", false, false, SerialErrorCategory::ListenedToElsewhere, {}},
        {"a window with its handset", true, false, SerialErrorCategory::ClaimedElsewhere, {{}, {2}, {}}},
        {"another user's window that only listens", false, true, SerialErrorCategory::ListenedToElsewhere, {}},
        {"another user's window with its handset", true, true, SerialErrorCategory::ClaimedForOtherUser, {{}, {}, {2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRig rig;
        rig.serial.addPort("COM2", PortAvailability::Present, std::make_shared<ScriptedDevice>());
        rig.serial.claimElsewhere("COM2", true, c.handsetFound, c.otherUser);
        ClaimAudit audit;
        // Three passes over absent ports but COM2: refused on ticks 2, 51 and 100.
        for (std::int32_t t = 0; t < 3 * kLastPort; ++t) {
            rig.tick();
            ASSERT_EQ(audit.follow(rig.serial), "");
            if (rig.serial.tick() % kLastPort == 2) {
                const SerialFailure failure = rig.serial.lastFailure();
                EXPECT_EQ(failure.category, c.refusal) << "tick " << rig.serial.tick();
                EXPECT_EQ(failure.systemError, c.otherUser ? kSystemErrorAccessDenied : 0u);
            }
            // Told from the end of the first pass on, never before; and never what is only listened to.
            EXPECT_EQ(rig.state.scan.inUse, rig.serial.tick() > kLastPort ? c.told : PortsInUse{})
                << "tick " << rig.serial.tick();
        }
        const auto refused = rig.eventsAt("open-claimed");
        ASSERT_EQ(refused.size(), 3u);
        for (std::size_t pass = 0; pass < refused.size(); ++pass) {
            EXPECT_EQ(refused[pass].port, "COM2");
            EXPECT_EQ(refused[pass].tick, 2 + static_cast<std::int32_t>(pass) * kLastPort);
        }
        EXPECT_TRUE(rig.eventsAt("open").empty());
        EXPECT_TRUE(rig.serial.claimLog().empty());
    }
}

// Two windows of one user scan the same ports through claims both see: each holds a port's claim
// while it listens there, and meets the other's. COM2's open takes 20 ticks and the second window
// starts 10 ticks after the first, so it is sure to meet the first's claim on COM2 at once. Neither
// names the other while it only listens, and each tries COM2 again and gets it on a later pass; once
// the first has found its handset there, the second names it from the end of the next pass.
TEST(DetectionScan, TwoWindowsNameEachOtherOnlyForAPortWhoseHandsetIsFound) {
    struct Case {
        const char* name;
        bool handsetOnCom2;
        PortsInUse toldBySecondAtTheEnd;
    } const cases[] = {
        {"neither has a handset", false, {}},
        {"the first finds its handset on COM2", true, {{}, {2}, {}}},
    };
    constexpr std::int32_t kOpenTicks = 20;
    constexpr std::int32_t kSecondStartsAfter = 10;
    constexpr std::int32_t kTicks = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRig first;
        ScanRig second;
        second.serial.shareClaimsWith(first.serial);
        auto handset = std::make_shared<ScriptedDevice>();
        for (int t = 1; t < kTicks; t += 5) handset->at(t, kAnnouncement);
        first.serial.addPort("COM2", PortAvailability::Present,
                             c.handsetOnCom2 ? handset : std::make_shared<ScriptedDevice>());
        second.serial.addPort("COM2", PortAvailability::Present, std::make_shared<ScriptedDevice>());
        first.serial.openTakes("COM2", kOpenTicks);
        second.serial.openTakes("COM2", kOpenTicks);
        ClaimAudit firstAudit;
        ClaimAudit secondAudit;
        std::int32_t foundAt = -1;
        for (std::int32_t t = 1; t <= kTicks; ++t) {
            // A window that has found its handset leaves the scan, its port open and marked.
            if (foundAt < 0) first.tick();
            if (first.state.scan.handsetFound && foundAt < 0) foundAt = t;
            if (t > kSecondStartsAfter) second.tick();
            ASSERT_EQ(firstAudit.follow(first.serial), "") << "tick " << t;
            ASSERT_EQ(secondAudit.follow(second.serial), "") << "tick " << t;
            EXPECT_TRUE(first.state.scan.inUse.empty() && first.state.scan.inUseThisPass.empty()) << "tick " << t;
            if (foundAt < 0) {
                EXPECT_TRUE(second.state.scan.inUse.empty() && second.state.scan.inUseThisPass.empty()) << "tick " << t;
            }
        }
        EXPECT_EQ(foundAt >= 0, c.handsetOnCom2);
        EXPECT_EQ(first.serial.foundHeld("COM2"), c.handsetOnCom2);
        EXPECT_EQ(second.state.scan.inUse, c.toldBySecondAtTheEnd);
        // The meeting happened, and a port only listened to was tried again and opened later.
        for (ScanRig* rig : {&second, &first}) {
            std::vector<std::string> com2;
            for (const auto& e : rig->serial.events())
                if (e.port == "COM2" && (e.what == "open-claimed" || e.what == "open")) com2.push_back(e.what);
            ASSERT_FALSE(com2.empty());
            const auto refused = std::find(com2.begin(), com2.end(), "open-claimed");
            // The first window, with its handset, never meets the second's claim.
            if (rig == &second || !c.handsetOnCom2) {
                EXPECT_NE(refused, com2.end());
            }
            if (!c.handsetOnCom2) {
                EXPECT_NE(std::find(refused, com2.end(), "open"), com2.end());
            }
        }
    }
}

// Whichever way the scan lets go of a port, its claim goes with it and not before: a silent port
// closed after its window, an open that fails late, an open given up whose handle comes back
// later (or never), and the run's end while a port is listened to.
TEST(DetectionScan, EveryDropLetsGoOfTheClaimOnlyAfterTheHandleCloses) {
    struct Case {
        const char* name;
        std::int32_t openTicks;  // 0: at once
        PortAvailability availability;
        bool releaseWhileListening;
        std::int32_t letGoAt;  // the tick COM2's claim goes (-1: kept at the end)
    } const cases[] = {
        {"a silent port", 0, PortAvailability::Present, false, 2 + kSettleTicks + 1},
        {"an open that fails late", 20, PortAvailability::HeldElsewhere, false, 22},
        {"an open given up, its handle back later", kOpenLimitInTicks + 30, PortAvailability::Present, false,
         2 + kOpenLimitInTicks + 30},
        {"an open given up that never comes back", kOpenNeverFinishes, PortAvailability::Present, false, -1},
        {"the run ends while listening", 0, PortAvailability::Present, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRig rig;  // only COM2 exists
        rig.serial.addPort("COM2", c.availability);
        rig.serial.openTakes("COM2", c.openTicks);
        ClaimAudit audit;
        std::int32_t letGo = -1;
        for (std::int32_t t = 1; t <= kOpenLimitInTicks + 60; ++t) {
            rig.serial.advanceTick();
            if (c.releaseWhileListening && t == 12) {
                rig.scan.releasePort();
            } else if (!c.releaseWhileListening || t < 12) {
                rig.scan.scanStep();
            }
            ASSERT_EQ(audit.follow(rig.serial), "") << "tick " << t;
            if (t >= 2 && letGo < 0) {
                if (!rig.serial.claimHeld("COM2")) letGo = t;
            }
        }
        EXPECT_EQ(letGo, c.letGoAt);
        // Claimed once, on the tick of the first open; a port whose open is still out is refused as
        // this window's own, not claimed again.
        const auto& log = rig.serial.claimLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].what, "claim");
        EXPECT_EQ(log[0].tick, 2);
        if (c.openTicks == kOpenNeverFinishes) {
            EXPECT_EQ(log.size(), 1u);
            EXPECT_FALSE(rig.eventsAt("open-busy").empty());
        }
    }
}

TEST(DetectionScan, WhatAPassCostsWithListedPortsAboveCom49) {
    // COM1 silent and COM2 to COM49 absent, as on a bench PC with one built-in UART; the listed
    // ports are silent adapters (each listened to for the whole window) or absent ones (a list
    // entry whose port fails to open, or is held by another program). A pass ends when COM1 is
    // opened again. Printed for docs/performance.md; a 15 ms tick is nominal (15.6 ms on Windows).
    constexpr double kNominalTickInS = 0.015;
    constexpr double kWindowsTickInS = 1.0 / 64;
    struct Case {
        std::int32_t listed;
        bool silent;
        std::int32_t ticks;
    } const cases[] = {
        {0, true, 85},   {1, true, 85 + kSettleTicks + 2}, {10, true, 85 + 10 * (kSettleTicks + 2)}, {1, false, 86},
        {10, false, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.listed << (c.silent ? " silent" : " absent"));
        ScanRig rig;
        rig.serial.addPort("COM1", PortAvailability::Present);
        std::vector<Text> names;
        for (std::int32_t i = 0; i < c.listed; ++i) {
            const std::int32_t number = kFirstListedPort + 7 * i;
            names.push_back("COM" + std::to_string(number));
            rig.serial.addPort(portNameFor(number), c.silent ? PortAvailability::Present : PortAvailability::Absent);
        }
        rig.serial.listPorts(names);
        std::int32_t secondPass = -1;
        for (std::int32_t t = 0; t < 2000 && secondPass < 0; ++t) {
            rig.tick();
            const auto opens = rig.eventsAt("open");
            if (opens.size() > 1u && opens.back().port == "COM1") secondPass = opens.back().tick;
        }
        const std::int32_t passTicks = secondPass - 1;
        EXPECT_EQ(passTicks, c.ticks);
        EXPECT_EQ(rig.serial.listReads(), (std::vector<std::int32_t>{1, secondPass}));
        std::printf("pass with %2d listed %s ports above COM49: %3d ticks, %5.2f s at 15 ms, %5.2f s at 15.625 ms\n",
                    c.listed, c.silent ? "silent" : "absent", passTicks, passTicks * kNominalTickInS,
                    passTicks * kWindowsTickInS);
    }
}

}  // namespace
}  // namespace zorvak
