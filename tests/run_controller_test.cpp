// Whole runs of the core against the in-process handset: phases, screens, buttons and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "image/image_lines.h"
#include "image_facts.h"
#include "tests/fakes/claim_audit.h"
#include "tests/fakes/fake_handset.h"
#include "tests/fakes/run_rig.h"
#include "ui/fixed_window.h"
#include "ui/image_version.h"

namespace zorvak {
namespace {

constexpr std::int32_t kTickLimit = 20000;

// An image of distinct Intel HEX records, one data byte each at addresses 0, 1, 2 ..., so that a
// line sent twice, dropped or out of order shows in what the handset logged.
std::vector<std::string> numberedRecordLines(std::int32_t count) {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < count; ++i) {
        const unsigned address = static_cast<unsigned>(i) & 0xFFFFu;
        const unsigned data = static_cast<unsigned>(i) & 0xFFu;
        const unsigned sum = 1u + (address >> 8) + (address & 0xFFu) + data;
        char record[16];
        std::snprintf(record, sizeof record, ":01%04X00%02X%02X", address, data, (0x100u - (sum & 0xFFu)) & 0xFFu);
        lines.emplace_back(record);
    }
    return lines;
}

Text numberedRecords(std::int32_t count) {
    Text image;
    for (const std::string& line : numberedRecordLines(count)) image += line + "\r\n";
    return image;
}

// A line of the record split at its commas (the lines of these runs hold no quoted field), its CR LF left off.
std::vector<std::string> columns(const Text& line) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line.substr(0, line.size() >= 2 ? line.size() - 2 : 0)) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

constexpr std::size_t kOutcomeColumn = 5;

struct ControllerRig : RunRig {
    std::shared_ptr<FakeHandset> handset;

    explicit ControllerRig(HandsetOptions options = {}, const std::string& port = "COM3")
        : handset(std::make_shared<FakeHandset>(std::move(options))) {
        serial.addPort("COM1", PortAvailability::Absent);
        serial.addPort("COM2", PortAvailability::Present);
        serial.addPort(port, PortAvailability::Present, handset);
        start();
    }
    // Replaces the embedded image by a small one, before the upload begins.
    void useImage(const Text& text) {
        state.shared.lines.reset();
        state.shared.lineCount = countLines(text);
        splitIntoLineTable(text, state.shared.lines);
    }
    bool reach(RunPhase phase) {
        return tickUntil([&] { return state.shared.phase == phase; }, kTickLimit);
    }
    // Reaches the question and answers Yes.
    bool answerYes() {
        if (!reach(RunPhase::AwaitingAnswer)) return false;
        dialog.command(YesButton);
        return state.shared.phase == RunPhase::Uploading;
    }
    bool ended() const { return dialog.ended(); }
    // The window's end would take the timer anyway; the controller stops it first, as it must.
    bool timerStoppedBeforeEnd() const {
        const auto& calls = dialog.calls();
        const auto end = std::find(calls.begin(), calls.end(), "endDialog");
        return end != calls.end() && std::find(calls.begin(), end, "stopTimer") != end;
    }
};

TEST(RunController, InitDialogShowsFirstScreenAndStartsTheTimer) {
    ControllerRig rig;
    EXPECT_TRUE(rig.dialog.timerRunning());
    EXPECT_EQ(rig.dialog.timerPeriodInMs(), 15);
    EXPECT_EQ(rig.state.shared.timerId, kRunTimerId);
    EXPECT_EQ(rig.dialog.control(ScanProgressBar).position, 1);
    EXPECT_TRUE(rig.dialog.has(ExitButton));
    EXPECT_EQ(rig.state.shared.phase, RunPhase::Scanning);
}

TEST(RunController, ScanBarFollowsThePortUnderTest) {
    ControllerRig rig({}, "COM3");
    std::int32_t scanningTicks = 0;
    while (rig.state.shared.phase == RunPhase::Scanning && scanningTicks < kTickLimit) {
        rig.tick();
        ++scanningTicks;
        EXPECT_EQ(rig.dialog.control(ScanProgressBar).position, rig.state.scan.portNumber);
    }
    ASSERT_EQ(rig.state.shared.phase, RunPhase::Draining);
    EXPECT_EQ(rig.state.scan.portNumber, 3);
    EXPECT_EQ(rig.dialog.control(ScanProgressBar).position, 3);
}

TEST(RunController, ScanBarCountsThePortsAboveCom49OfThePass) {
    // COM2 is silent, the handset is on COM57; the pass also lists COM60, after it.
    ControllerRig rig({}, "\\\\.\\COM57");
    rig.serial.listPorts({"COM60", "COM57", "COM2"});
    std::vector<std::int32_t> positions;
    while (rig.state.shared.phase == RunPhase::Scanning && positions.size() < 400u) {
        rig.tick();
        const auto& bar = rig.dialog.control(ScanProgressBar);
        ASSERT_EQ(bar.rangeLow, 0);
        ASSERT_EQ(bar.rangeHigh, 52);
        ASSERT_LT(bar.position, bar.rangeHigh);
        if (positions.empty() || positions.back() != bar.position) positions.push_back(bar.position);
    }
    ASSERT_EQ(rig.state.shared.phase, RunPhase::Draining);
    // COM1 to COM49 keep their own numbers on the bar; COM57, the first listed above, is 50.
    std::vector<std::int32_t> wanted;
    for (std::int32_t port = 1; port <= 50; ++port) wanted.push_back(port);
    EXPECT_EQ(positions, wanted);
    ASSERT_TRUE(rig.answerYes());
}

// While searching the window has the maker's caption; from the tick that finds the handset to the
// window's end it names the handset's port first, on every screen and whichever way it ends.
TEST(RunController, TheCaptionNamesTheHandsetsPortFromTheMomentItIsFound) {
    const Text searching = kDialogCaption;
    struct Case {
        const char* port;  // where the handset is, as the fake's port name
        std::vector<Text> listed;
        const char* caption;
        RunPhase end;         // the screen the window is left on
        std::int32_t button;  // and the button that leaves it
    };
    const Case cases[] = {
        {"COM3", {}, "COM3 - Veltrane     Phone 555-0142", RunPhase::Finished, OkButton},
        {"\\\\.\\COM12", {}, "COM12 - Veltrane     Phone 555-0142", RunPhase::AwaitingAnswer, NoButton},
        {"\\\\.\\COM57", {"COM57"}, "COM57 - Veltrane     Phone 555-0142", RunPhase::Stopped, ExitButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        HandsetOptions options;
        if (c.end == RunPhase::Stopped) options.doneAfterLine = 1;
        ControllerRig rig(options, c.port);
        rig.serial.listPorts(c.listed);
        rig.useImage(":00000001FF\r\n:00000001FF\r\n:00000001FF\r\n");
        EXPECT_EQ(rig.dialog.caption(), searching);
        for (std::int32_t ticks = 0; rig.state.shared.phase == RunPhase::Scanning && ticks < kTickLimit; ++ticks) {
            rig.tick();
            ASSERT_EQ(rig.dialog.caption(), rig.state.scan.handsetFound ? c.caption : searching)
                << "port " << rig.state.scan.portNumber;
        }
        ASSERT_EQ(rig.state.shared.phase, RunPhase::Draining);
        if (c.end != RunPhase::AwaitingAnswer) {
            ASSERT_TRUE(rig.answerYes());
            ASSERT_TRUE(rig.reach(c.end));
        } else {
            ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        }
        ASSERT_TRUE(rig.dialog.has(c.button));
        rig.dialog.command(c.button);
        ASSERT_TRUE(rig.ended());
        // Named once, never taken back: the searching caption, then the port's.
        EXPECT_EQ(rig.dialog.captions(), (std::vector<Text>{searching, c.caption}));
    }
}

TEST(RunController, CompleteUpgradeOfTheEmbeddedImage) {
    ControllerRig rig;
    ASSERT_EQ(rig.state.shared.lineCount, kImageLineCount);
    ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
    EXPECT_EQ(rig.dialog.control(MessageLine1).text, " Would you like to upgrade V1.05");
    EXPECT_EQ(rig.dialog.control(MessageLine2).text, " to version V2.007?");

    rig.dialog.command(YesButton);
    EXPECT_EQ(rig.state.shared.phase, RunPhase::Uploading);
    EXPECT_TRUE(rig.dialog.has(UploadProgressBar));

    std::int32_t lastPosition = -1;
    Text lastLabel;
    std::int32_t ticks = 0;
    while (rig.state.shared.phase == RunPhase::Uploading && ticks < kTickLimit) {
        rig.tick();
        ++ticks;
        if (rig.state.shared.phase != RunPhase::Uploading) break;
        const auto& bar = rig.dialog.control(UploadProgressBar);
        ASSERT_GE(bar.position, lastPosition);
        lastPosition = bar.position;
        lastLabel = rig.dialog.control(UploadStatusLabel).text;
    }
    ASSERT_EQ(rig.state.shared.phase, RunPhase::Finished);
    EXPECT_EQ(lastPosition, kImageLineCount - 1);
    EXPECT_EQ(lastLabel, " Uploading firmware ...  99%");
    EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{101, 103, 104, 113, 180}));
    // Every line reached the handset intact and in order; at least two ticks per line.
    EXPECT_EQ(rig.handset->model().imageLines(), kImageLineCount);
    EXPECT_EQ(rig.handset->model().badLines(), 0);
    EXPECT_GE(ticks, 2 * kImageLineCount);
    // The taskbar button hears of each new percentage and of the end, not of every line.
    EXPECT_EQ(rig.dialog.taskbarCalls(), 101);
    EXPECT_EQ(rig.dialog.flashes(), 1);
    // A healthy run never tells of a wait.
    EXPECT_EQ(rig.dialog.awakeCalls(), 2);
    for (std::int32_t i = 0; i < kImageLineCount; i += 1000)
        EXPECT_EQ(rig.handset->model().lineLog()[i], rig.state.shared.lines.entry(i));

    // Finished is frozen: more ticks change nothing and write nothing.
    const Text written = rig.serial.written("COM3");
    for (int i = 0; i < 50; ++i) rig.tick();
    EXPECT_EQ(rig.serial.written("COM3"), written);

    rig.dialog.pressEnter();  // OK is the default button
    EXPECT_TRUE(rig.ended());
    EXPECT_FALSE(rig.serial.isOpen("COM3"));
    EXPECT_TRUE(rig.timerStoppedBeforeEnd());
}

TEST(RunController, SmallImagesShowTheirPercentagesAndAnEmptyImageSucceedsAtOnce) {
    {
        ControllerRig rig;
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage(numberedRecords(3));
        rig.dialog.command(YesButton);
        std::vector<Text> shown;
        while (rig.state.shared.phase == RunPhase::Uploading && shown.size() < 10000) {
            rig.tick();
            if (rig.dialog.has(UploadStatusLabel)) {
                const Text& text = rig.dialog.control(UploadStatusLabel).text;
                if (!text.empty() && (shown.empty() || shown.back() != text)) shown.push_back(text);
            }
        }
        EXPECT_EQ(rig.state.shared.phase, RunPhase::Finished);
        EXPECT_EQ(shown, (std::vector<Text>{" Uploading firmware ...  0%", " Uploading firmware ...  33%",
                                            " Uploading firmware ...  66%"}));
        EXPECT_EQ(rig.handset->model().lineLog(), numberedRecordLines(3));
    }
    {
        ControllerRig rig;
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage("");
        const std::size_t before = rig.serial.written("COM3").size();
        rig.dialog.command(YesButton);
        rig.tick();
        EXPECT_EQ(rig.state.shared.phase, RunPhase::Finished);
        EXPECT_EQ(rig.serial.written("COM3").substr(before), "Y");
        EXPECT_TRUE(rig.dialog.has(OkButton));
    }
}

TEST(RunController, ButtonsAndKeys) {
    {  // Yes with a notification code in the high word is a click; Esc (id 2) and Enter during
       // the upload change nothing.
        ControllerRig rig;
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.dialog.command(2);
        EXPECT_EQ(rig.state.shared.phase, RunPhase::AwaitingAnswer);
        rig.dialog.command((std::uintptr_t{1} << 16) | YesButton);
        EXPECT_EQ(rig.state.shared.phase, RunPhase::Uploading);
        for (int i = 0; i < 100; ++i) rig.tick();
        rig.dialog.pressEnter();
        rig.dialog.command(2);
        EXPECT_FALSE(rig.ended());
        EXPECT_TRUE(rig.serial.isOpen("COM3"));
        EXPECT_TRUE(rig.reach(RunPhase::Finished));
    }
    {  // Yes is sent one tick after the press: nothing is written in the press itself.
        ControllerRig rig;
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        const Text before = rig.serial.written("COM3");
        rig.dialog.command(YesButton);
        EXPECT_EQ(rig.serial.written("COM3"), before);
        rig.tick();
        EXPECT_EQ(rig.serial.written("COM3"), before + "Y");
    }
}

// Every way out, at every point of the run it can be taken at other than the upload itself (whose
// ways out are below): the timer stops before anything else is let go, a port still being listened
// to is some other device's and gets its line state back before it is closed, the handset's port is
// closed with its line state left as the upgrade set it, Windows is left as it was found, and the
// dialog ends, once. Every session end is a way out too, whatever its second parameter says: a
// shutdown may end the process with no window destruction to follow, and an installer's Restart
// Manager lets the session go on, so the window must neither stay behind frozen nor ask about the
// WM_CLOSE the Restart Manager sends next.
enum class WayOut { Enter, Exit, No, Ok, CloseBox, SessionEnd, SessionEndWhileAsked };
enum class RunPoint {
    ScanStart,    // the first screen, before any port is opened
    Listening,    // the scan listens to COM2, a silent device
    Identifying,  // the handset is found on COM3
    Question,
    Uploading,  // five lines sent
    Finished,
    Stopped,  // the fourth line did not leave whole
};

struct WayOutCase {
    std::string name;
    RunPoint at;
    WayOut way;
    std::vector<std::string> com2, com3;  // line-state calls on the listened port and the handset's
    std::int32_t awakeCalls;              // 0: Windows was never asked for anything
    std::uint32_t sessionEnd = 0;         // a session end's second parameter
    const char* recorded = nullptr;       // the record's outcome; nullptr: the question never came
};

const std::vector<std::string> kDefinedAndRestored = {"define", "restore"};
const std::vector<std::string> kDefined = {"define"};
const std::vector<std::string> kUntouched = {};

const WayOutCase kWayOutCases[] = {
    {"Exit before any port is opened", RunPoint::ScanStart, WayOut::Exit, kUntouched, kUntouched, 0},
    {"Exit while listening", RunPoint::Listening, WayOut::Exit, kDefinedAndRestored, kUntouched, 0},
    {"close box while listening", RunPoint::Listening, WayOut::CloseBox, kDefinedAndRestored, kUntouched, 0},
    {"Enter (Exit) once the handset is found", RunPoint::Identifying, WayOut::Enter, kDefinedAndRestored, kDefined, 0},
    {"Exit once the handset is found", RunPoint::Identifying, WayOut::Exit, kDefinedAndRestored, kDefined, 0},
    {"close box once the handset is found", RunPoint::Identifying, WayOut::CloseBox, kDefinedAndRestored, kDefined, 0},
    {"No", RunPoint::Question, WayOut::No, kDefinedAndRestored, kDefined, 0, 0, "declined"},
    {"Enter (No) on the question", RunPoint::Question, WayOut::Enter, kDefinedAndRestored, kDefined, 0, 0, "declined"},
    {"close box on the question", RunPoint::Question, WayOut::CloseBox, kDefinedAndRestored, kDefined, 0, 0, "closed"},
    {"OK", RunPoint::Finished, WayOut::Ok, kDefinedAndRestored, kDefined, 2, 0, "upgraded"},
};

// The table above, and a session end of every kind at every point of the run: a shut down or
// restart (0), the Restart Manager, a sign-out, a forced end.
std::vector<WayOutCase> everyWayOut() {
    std::vector<WayOutCase> cases(std::begin(kWayOutCases), std::end(kWayOutCases));
    const struct {
        const char* name;
        std::uint32_t how;
    } sessionEnds[] = {
        {"shut down", 0},
        {"Restart Manager", kEndSessionCloseApp},
        {"sign-out", kEndSessionLogoff},
        {"forced", kEndSessionCritical},
    };
    const WayOutCase points[] = {
        {"while listening", RunPoint::Listening, WayOut::SessionEnd, kDefinedAndRestored, kUntouched, 0},
        {"on the question", RunPoint::Question, WayOut::SessionEnd, kDefinedAndRestored, kDefined, 0, 0, "closed"},
        {"during the upload", RunPoint::Uploading, WayOut::SessionEnd, kDefinedAndRestored, kDefined, 2, 0,
         "abandoned"},
        {"while the close box's question is up", RunPoint::Uploading, WayOut::SessionEndWhileAsked, kDefinedAndRestored,
         kDefined, 2, 0, "abandoned"},
        {"after success", RunPoint::Finished, WayOut::SessionEnd, kDefinedAndRestored, kDefined, 2, 0, "upgraded"},
        {"after a stop", RunPoint::Stopped, WayOut::SessionEnd, kDefinedAndRestored, kDefined, 2, 0, "stopped"},
    };
    for (const auto& end : sessionEnds) {
        for (WayOutCase point : points) {
            point.name = std::string(end.name) + " " + point.name;
            point.sessionEnd = end.how;
            cases.push_back(point);
        }
    }
    return cases;
}

// One row: ASSERT ends the row, and the next one still runs.
void checkWayOut(const WayOutCase& c) {
    ControllerRig rig;
    // The fourth line's write (after "Y" to identify, then "Y", "E", "Y", "P") does not leave whole.
    if (c.at == RunPoint::Stopped) rig.serial.failWrite("COM3", 5 + 4);
    switch (c.at) {
    case RunPoint::ScanStart:
        ASSERT_EQ(rig.state.shared.phase, RunPhase::Scanning);
        break;
    case RunPoint::Listening:
        ASSERT_TRUE(rig.tickUntil([&] { return rig.serial.isOpen("COM2") && rig.state.scan.settleTicks < 20; }, 200));
        break;
    case RunPoint::Identifying:
        ASSERT_TRUE(rig.reach(RunPhase::Identifying));
        break;
    case RunPoint::Question:
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        break;
    case RunPoint::Uploading:
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage(numberedRecords(10));
        rig.dialog.command(YesButton);
        ASSERT_TRUE(rig.tickUntil([&] { return rig.state.conversation.linesSent == 5; }, kTickLimit));
        ASSERT_TRUE(rig.dialog.shutdownBlocked());
        ASSERT_TRUE(rig.dialog.awake());
        break;
    case RunPoint::Finished:
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage(numberedRecords(1));
        rig.dialog.command(YesButton);
        ASSERT_TRUE(rig.reach(RunPhase::Finished));
        break;
    case RunPoint::Stopped:
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage(numberedRecords(10));
        rig.dialog.command(YesButton);
        ASSERT_TRUE(rig.reach(RunPhase::Stopped));
        ASSERT_EQ(rig.state.conversation.linesSent, 3);
        break;
    }
    ASSERT_TRUE(rig.dialog.timerRunning());
    std::int32_t ticksAsked = 0;
    const std::size_t callsBefore = rig.dialog.calls().size();
    switch (c.way) {
    case WayOut::Enter:
        rig.dialog.pressEnter();
        break;
    case WayOut::Exit:
        rig.dialog.command(ExitButton);
        break;
    case WayOut::No:
        rig.dialog.command(NoButton);
        break;
    case WayOut::Ok:
        rig.dialog.command(OkButton);
        break;
    case WayOut::CloseBox:
        rig.dialog.closeBox();
        break;
    case WayOut::SessionEnd:
        rig.dialog.endSession(c.sessionEnd);
        break;
    case WayOut::SessionEndWhileAsked:
        // The session ends while the question is up, which Yes would answer; the question goes.
        rig.dialog.answerQuestions(true, 100, [&] {
            rig.tick();
            if (++ticksAsked == 5) rig.dialog.endSession(c.sessionEnd);
        });
        rig.dialog.closeBox();
        EXPECT_EQ(ticksAsked, 5);
        EXPECT_EQ(std::count(rig.dialog.calls().begin(), rig.dialog.calls().end(), "dismissQuestion"), 1);
        break;
    }
    EXPECT_TRUE(rig.ended());
    EXPECT_EQ(std::count(rig.dialog.calls().begin(), rig.dialog.calls().end(), "endDialog"), 1);
    EXPECT_FALSE(rig.dialog.timerRunning());
    // One line for a handset that reached the question, none for a run that never did; a session
    // end has it written before the program may be ended, within its bound.
    EXPECT_EQ(rig.record.lines.size(), c.recorded == nullptr ? 0u : 1u);
    if (c.recorded != nullptr && rig.record.lines.size() == 1) {
        EXPECT_EQ(columns(rig.record.lines[0]).at(kOutcomeColumn), c.recorded);
        EXPECT_EQ(columns(rig.record.lines[0]).at(2), "COM3");
    }
    const bool sessionEnded = c.way == WayOut::SessionEnd || c.way == WayOut::SessionEndWhileAsked;
    EXPECT_EQ(rig.record.finishes,
              sessionEnded ? std::vector<std::int32_t>{kRecordWaitAtSessionEndInMs} : std::vector<std::int32_t>{});
    // The timer stops first, so that no tick runs on a port or a request half let go.
    const std::vector<std::string> calls(rig.dialog.calls().begin() + static_cast<std::ptrdiff_t>(callsBefore),
                                         rig.dialog.calls().end());
    const auto stop = std::find(calls.begin(), calls.end(), "stopTimer");
    ASSERT_NE(stop, calls.end());
    for (const char* later : {"endDialog", "unblockShutdown", "keepAwake released"})
        EXPECT_EQ(std::find(calls.begin(), stop, later), stop) << later;

    EXPECT_FALSE(rig.serial.isOpen("COM2"));
    EXPECT_FALSE(rig.serial.isOpen("COM3"));
    EXPECT_EQ(rig.serial.lineStateCalls("COM2"), c.com2);
    EXPECT_EQ(rig.serial.lineStateCalls("COM3"), c.com3);
    // Closed once if it was opened, and restored while still open (the fake records nothing on a
    // closed channel); nothing is ever written to the other device.
    const auto& events = rig.serial.events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const FakeSerialChannel::Event& e) { return e.what == "close" && e.port == "COM2"; }),
              c.com2.empty() ? 0 : 1);
    EXPECT_EQ(rig.serial.written("COM2"), "");

    EXPECT_FALSE(rig.dialog.awake());
    EXPECT_FALSE(rig.dialog.shutdownBlocked());
    EXPECT_EQ(rig.dialog.awakeCalls(), c.awakeCalls);
    EXPECT_EQ(rig.dialog.taskbarCalls() == 0, c.awakeCalls == 0);

    // A close that follows (the Restart Manager's WM_CLOSE after its session end) asks nothing,
    // and nothing more is written or ended.
    const std::size_t questions = rig.dialog.questions().size();
    const Text written = rig.serial.written("COM3");
    rig.dialog.closeRequest();
    for (int i = 0; i < 20; ++i) rig.tick();
    EXPECT_EQ(rig.dialog.questions().size(), questions);
    EXPECT_EQ(rig.serial.written("COM3"), written);
    EXPECT_EQ(std::count(rig.dialog.calls().begin(), rig.dialog.calls().end(), "endDialog"), 1);
    EXPECT_EQ(rig.record.lines.size(), c.recorded == nullptr ? 0u : 1u);
}

TEST(RunController, EveryWayOutAtEveryPointGivesBackWhatTheRunHolds) {
    for (const WayOutCase& c : everyWayOut()) {
        SCOPED_TRACE(c.name);
        checkWayOut(c);
    }
}

// Announces on every tick of the scan, and once more on the tick the controller drains the port.
class LateAnnouncer : public FakeDevice {
public:
    explicit LateAnnouncer(const RunState& state) : state_(state) {}
    Text sendAt(std::int32_t) override {
        if (state_.shared.phase == RunPhase::Scanning) return "ZQ-8\r\n";
        if (state_.shared.phase == RunPhase::Draining && !sentWhileDraining_) {
            sentWhileDraining_ = true;
            return "ZQ-8\r\n";
        }
        return "";
    }

private:
    const RunState& state_;
    bool sentWhileDraining_ = false;
};

TEST(RunController, TheDrainDiscardsWhatArrivedSinceTheExamination) {
    RunRig rig;
    rig.serial.addPort("COM1", PortAvailability::Present, std::make_shared<LateAnnouncer>(rig.state));
    rig.start();
    ASSERT_TRUE(rig.tickUntil([&] { return rig.state.shared.phase == RunPhase::Identifying; }, kTickLimit));
    // The announcement that came while draining is gone: the conversation waits for a fresh one
    // and sends nothing.
    for (int i = 0; i < 100; ++i) rig.tick();
    EXPECT_EQ(rig.state.conversation.step, ProtocolStep::WaitAnnounce);
    EXPECT_EQ(rig.serial.written("COM1"), "");
}

TEST(RunController, UploadDisplayStaysEmptyUntilProgramHasBeenSent) {
    HandsetOptions options;
    options.eraseDelayMs = 300;
    ControllerRig rig(options);
    ASSERT_TRUE(rig.answerYes());
    std::int32_t ticks = 0;
    while (rig.state.conversation.step != ProtocolStep::WaitAck && ticks < kTickLimit) {
        rig.tick();
        ++ticks;
        if (rig.state.conversation.step == ProtocolStep::WaitAck) break;
        SCOPED_TRACE(static_cast<int>(rig.state.conversation.step));
        ASSERT_EQ(rig.dialog.control(UploadStatusLabel).text, "");
        ASSERT_EQ(rig.dialog.control(UploadProgressBar).position, 0);
    }
    ASSERT_EQ(rig.state.conversation.step, ProtocolStep::WaitAck);
    // The tick that sent "P" is the first to show the percentage.
    EXPECT_EQ(rig.serial.written("COM3").back(), 'P');
    EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, " Uploading firmware ...  0%");
}

// Once the handset is found its port stays claimed, through the question, the upload and a
// success screen left open, until the window ends; then the claim goes, after the close. An upload
// that stops lets both go in the tick its screen shows, and the window's end closes nothing more.
TEST(RunController, TheHandsetsPortStaysClaimedUntilTheWindowEndsOnEveryWayOut) {
    enum class Way { No, CloseBoxAtTheQuestion, Ok, ExitWhenStopped, CloseBoxWhenStopped, AgreedClose, SessionEnd };
    struct Case {
        const char* name;
        Way way;
        RunPhase wait;  // the phase left open for a while before the way out
    } const cases[] = {
        {"No", Way::No, RunPhase::AwaitingAnswer},
        {"close box at the question", Way::CloseBoxAtTheQuestion, RunPhase::AwaitingAnswer},
        {"OK", Way::Ok, RunPhase::Finished},
        {"Exit once stopped", Way::ExitWhenStopped, RunPhase::Stopped},
        {"close box once stopped", Way::CloseBoxWhenStopped, RunPhase::Stopped},
        {"an agreed close during the upload", Way::AgreedClose, RunPhase::Uploading},
        {"the session ends during the upload", Way::SessionEnd, RunPhase::Uploading},
    };
    constexpr std::int32_t kLines = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetOptions options;
        const bool stops = c.wait == RunPhase::Stopped;
        if (stops) options.doneAfterLine = 3;
        ControllerRig rig(options);
        ClaimAudit audit;
        bool found = false;
        const auto claimedSinceFound = [&] {
            EXPECT_EQ(audit.follow(rig.serial), "");
            found = found || rig.state.scan.handsetFound;
            return !found || rig.serial.claimHeld("COM3");
        };
        ASSERT_TRUE(rig.tickUntil(
            [&] { return !claimedSinceFound() || rig.state.shared.phase == RunPhase::AwaitingAnswer; }, kTickLimit));
        ASSERT_EQ(rig.state.shared.phase, RunPhase::AwaitingAnswer);
        Text image;
        for (std::int32_t i = 0; i < kLines; ++i) image += ":00000001FF\r\n";
        rig.useImage(image);
        if (c.wait != RunPhase::AwaitingAnswer) rig.dialog.command(YesButton);
        if (c.wait == RunPhase::Uploading) {
            ASSERT_TRUE(rig.tickUntil([&] { return rig.state.conversation.linesSent == 5; }, kTickLimit));
        } else if (c.wait != RunPhase::AwaitingAnswer) {
            ASSERT_TRUE(rig.reach(c.wait));
        }
        // Left there a while: nothing lets go of the claim but the window's end, or the stop.
        for (int i = 0; i < 200 && rig.state.shared.phase == c.wait; ++i) {
            rig.tick();
            ASSERT_EQ(claimedSinceFound(), !stops);
        }
        ASSERT_EQ(rig.serial.claimHeld("COM3"), !stops);
        ASSERT_EQ(rig.serial.isOpen("COM3"), !stops);
        const std::size_t claimEntries = rig.serial.claimLog().size();
        switch (c.way) {
        case Way::No:
            rig.dialog.command(NoButton);
            break;
        case Way::Ok:
            rig.dialog.command(OkButton);
            break;
        case Way::ExitWhenStopped:
            rig.dialog.command(ExitButton);
            break;
        case Way::AgreedClose:
            rig.dialog.answerQuestions(true, 3, [&] { rig.tick(); });
            rig.dialog.closeBox();
            break;
        case Way::CloseBoxAtTheQuestion:
        case Way::CloseBoxWhenStopped:
            rig.dialog.closeBox();
            break;
        case Way::SessionEnd:
            rig.dialog.endSession(0);
            break;
        }
        EXPECT_FALSE(rig.serial.isOpen("COM3"));
        EXPECT_FALSE(rig.serial.claimHeld("COM3"));
        EXPECT_EQ(audit.follow(rig.serial), "");
        const auto& log = rig.serial.claimLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().what, "let-go");
        EXPECT_EQ(log.back().port, "COM3");
        // Let go at the stop: the window's end had nothing more to let go of.
        if (stops) {
            EXPECT_EQ(log.size(), claimEntries);
        }
    }
}

// From the Yes to the end of the upload Windows is asked to keep the machine awake, and the
// taskbar button follows the upload bar; every way the upload can end gives both back. However the
// upload stops short, the window says how far it got, why, what the handset is left with and what
// to do, nothing moves or goes out afterwards, and Exit (the default) leaves with the port closed.
enum class UploadEnd { Success, Done, FailedLine, PortDies, CloseBox, ExitCommand };
struct UploadEndCase {
    const char* name;
    UploadEnd end;
    std::int32_t linesAtTheEnd;  // lines sent when the upload ends
    std::size_t bytesOutOfTheFailedLine;
    RunPhase phaseAtTheEnd;
    FakeMainDialog::Taskbar taskbar;  // what the button shows once the upload has ended
    Text stoppedAt;                   // the stopped screen's first line, "" for no stopped screen
    Text reason;
    const char* recorded;  // the record's outcome
};

constexpr std::int32_t kUploadEndLines = 10;

// One row: ASSERT ends the row, and the next one still runs.
void checkUploadEnd(const UploadEndCase& c) {
    using Taskbar = FakeMainDialog::Taskbar;
    constexpr std::int32_t kWritesBeforeTheLines = 5;  // "Y" to identify, then "Y", "E", "Y", "P"
    HandsetOptions options;
    if (c.end == UploadEnd::Done) options.doneAfterLine = c.linesAtTheEnd;
    if (c.end == UploadEnd::PortDies) options.stopAfterLine = c.linesAtTheEnd;
    ControllerRig rig(options);
    if (c.end == UploadEnd::FailedLine) {
        rig.serial.failWrite("COM3", kWritesBeforeTheLines + c.linesAtTheEnd + 1, c.bytesOutOfTheFailedLine);
    }
    ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
    rig.useImage(numberedRecords(kUploadEndLines));
    // Nothing while scanning or asking.
    EXPECT_EQ(rig.dialog.awakeCalls(), 0);
    EXPECT_EQ(rig.dialog.taskbarCalls(), 0);

    rig.dialog.command(YesButton);
    EXPECT_TRUE(rig.dialog.awake());
    EXPECT_EQ(rig.dialog.taskbar(), (Taskbar{TaskbarProgress::Normal, 0, kUploadEndLines}));

    // Held through every tick of the upload; the button shows what the upload bar shows.
    auto upload = [&] {
        return rig.state.shared.phase == RunPhase::Uploading && rig.state.conversation.step != ProtocolStep::Ended;
    };
    const bool endsFromOutside = c.end == UploadEnd::CloseBox || c.end == UploadEnd::ExitCommand;
    bool portDead = false;
    for (std::int32_t ticks = 1; upload() && ticks < kTickLimit; ++ticks) {
        if (endsFromOutside && rig.state.conversation.linesSent == c.linesAtTheEnd) break;
        rig.tick();
        if (!upload()) break;
        ASSERT_TRUE(rig.dialog.awake()) << "tick " << ticks;
        ASSERT_EQ(rig.dialog.taskbar(),
                  (Taskbar{TaskbarProgress::Normal, rig.dialog.control(UploadProgressBar).position, kUploadEndLines}))
            << "tick " << ticks;
        // The handset has fallen silent after its last line; then its port stops answering too.
        if (c.end == UploadEnd::PortDies && !portDead && rig.state.conversation.linesSent == c.linesAtTheEnd) {
            rig.serial.portDiesAt("COM3", rig.serial.tick() + 1);
            portDead = true;
        }
    }
    if (c.end == UploadEnd::CloseBox) {
        rig.dialog.answerQuestions(true, 0, {});
        rig.dialog.closeBox();
    }
    if (c.end == UploadEnd::ExitCommand) rig.dialog.command(ExitButton);
    ASSERT_EQ(rig.state.conversation.linesSent, c.linesAtTheEnd);
    ASSERT_TRUE(endsFromOutside ? rig.ended() : !upload());
    EXPECT_EQ(rig.state.shared.phase, c.phaseAtTheEnd);
    std::vector<std::string> linesTaken = numberedRecordLines(kUploadEndLines);
    linesTaken.resize(static_cast<std::size_t>(c.linesAtTheEnd));
    EXPECT_EQ(rig.handset->model().lineLog(), linesTaken);
    EXPECT_EQ(rig.handset->model().badLines(), 0);

    // Given back as the upload ends; a stopped one lets its port and claim go too, success keeps
    // them until OK (the last line may still be leaving the adapter).
    if (!endsFromOutside) {
        const bool success = c.end == UploadEnd::Success;
        EXPECT_EQ(rig.serial.isOpen("COM3"), success);
        EXPECT_EQ(rig.serial.claimHeld("COM3"), success);
    }
    EXPECT_FALSE(rig.dialog.awake());
    EXPECT_EQ(rig.dialog.taskbar(), c.taskbar);
    EXPECT_EQ(rig.dialog.awakeCalls(), 2);
    EXPECT_EQ(rig.dialog.flashes(), endsFromOutside ? 0 : 1);
    if (!c.stoppedAt.empty()) {
        EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{101, 103, 104, 106, 110, 116, 117, 180}));
        EXPECT_EQ(rig.dialog.control(MessageLine1).text, c.stoppedAt);
        EXPECT_EQ(rig.dialog.control(MessageLine2).text, " The handset has no working firmware.");
        EXPECT_EQ(rig.dialog.control(AdviceLine1).text, " Power it off, then on holding RUN,");
        EXPECT_EQ(rig.dialog.control(AdviceLine2).text, " and run the upgrade again.");
        EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, c.reason);
        EXPECT_EQ(rig.dialog.control(ExitButton).x, 230);
        EXPECT_EQ(rig.dialog.defaultButton(), ExitButton);
    }

    // Nothing moves, goes out or is asked of Windows afterwards.
    const Text written = rig.serial.written("COM3");
    const std::int32_t taskbarCalls = rig.dialog.taskbarCalls();
    for (int i = 0; i < 200; ++i) rig.tick();
    EXPECT_EQ(rig.serial.written("COM3"), written);
    if (!c.stoppedAt.empty()) {
        EXPECT_EQ(rig.dialog.control(MessageLine1).text, c.stoppedAt);
        rig.dialog.pressEnter();  // Exit
    } else {
        rig.dialog.closeBox();
    }
    EXPECT_TRUE(rig.ended());
    EXPECT_FALSE(rig.serial.isOpen("COM3"));
    EXPECT_TRUE(rig.timerStoppedBeforeEnd());
    EXPECT_EQ(rig.dialog.awakeCalls(), 2);
    EXPECT_EQ(rig.dialog.taskbarCalls(), taskbarCalls);
    EXPECT_EQ(rig.dialog.taskbar(), c.taskbar);
    // One line, handed over as the upload ended (or as the window closed on it): the lines it sent
    // and the reason the window gave.
    ASSERT_EQ(rig.record.lines.size(), 1u);
    const std::vector<std::string> fields = columns(rig.record.lines[0]);
    ASSERT_EQ(fields.size(), 9u) << rig.record.lines[0];
    EXPECT_EQ(fields[kOutcomeColumn], c.recorded);
    EXPECT_EQ(fields[6], std::to_string(c.linesAtTheEnd));
    EXPECT_EQ(fields[7], std::to_string(kUploadEndLines));
    EXPECT_EQ(fields[8], c.reason.empty() ? "" : c.reason.substr(1));
}

TEST(RunController, EveryEndOfTheUploadGivesBackWhatItAskedOfWindowsAndSaysHowItEnded) {
    constexpr std::int32_t n = kUploadEndLines;
    const UploadEndCase cases[] = {
        {"success", UploadEnd::Success, n, 0, RunPhase::Finished, {TaskbarProgress::None, n, n}, "", "", "upgraded"},
        {"Done",
         UploadEnd::Done,
         3,
         0,
         RunPhase::Stopped,
         {TaskbarProgress::Paused, 3, n},
         " The upgrade stopped at 30%.",
         " The handset ended the upload early.",
         "stopped"},
        {"a line that did not leave at all",
         UploadEnd::FailedLine,
         3,
         0,
         RunPhase::Stopped,
         {TaskbarProgress::Error, 3, n},
         " The upgrade stopped at 30%.",
         " A line could not be sent to the handset.",
         "stopped"},
        {"a line that left in part",
         UploadEnd::FailedLine,
         2,
         7,
         RunPhase::Stopped,
         {TaskbarProgress::Error, 2, n},
         " The upgrade stopped at 20%.",
         " A line could not be sent to the handset.",
         "stopped"},
        {"the port dies",
         UploadEnd::PortDies,
         3,
         0,
         RunPhase::Stopped,
         {TaskbarProgress::Error, 3, n},
         " The upgrade stopped at 30%.",
         " The serial port stopped responding.",
         "stopped"},
        {"close box during the upload",
         UploadEnd::CloseBox,
         2,
         0,
         RunPhase::Uploading,
         {TaskbarProgress::Normal, 2, n},
         "",
         "",
         "abandoned"},
        {"Exit command during the upload",
         UploadEnd::ExitCommand,
         2,
         0,
         RunPhase::Uploading,
         {TaskbarProgress::Normal, 2, n},
         "",
         "",
         "abandoned"},
    };
    for (const UploadEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        checkUploadEnd(c);
    }
}

// A handset whose every "*" leaves alone and whose CR LF after it comes only with the next "*":
// no acknowledgement may be lost, or the upload would wait for ever on a handset that waits too.
TEST(RunController, AnAcknowledgementWhoseLineEndComesWithTheNextOneIsNeverLost) {
    constexpr std::int32_t kLines = 22;
    for (const std::int64_t doneAfter : {std::int64_t{-1}, std::int64_t{7}}) {
        SCOPED_TRACE(doneAfter);
        HandsetOptions options;
        options.ackLineEndWithNext = true;
        options.doneAfterLine = doneAfter;
        ControllerRig rig(options);
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage(numberedRecords(kLines));
        rig.dialog.command(YesButton);
        ASSERT_TRUE(rig.tickUntil([&] { return rig.state.shared.phase != RunPhase::Uploading; }, kTickLimit))
            << "stalled after line " << rig.state.conversation.linesSent;
        std::vector<std::string> wanted = numberedRecordLines(kLines);
        if (doneAfter >= 0) {
            EXPECT_EQ(rig.state.shared.phase, RunPhase::Stopped);
            EXPECT_EQ(rig.state.conversation.ending, UploadEnding::HandsetDone);
            wanted.resize(static_cast<std::size_t>(doneAfter));
        } else {
            EXPECT_EQ(rig.state.shared.phase, RunPhase::Finished);
        }
        EXPECT_EQ(rig.handset->model().lineLog(), wanted);
        EXPECT_EQ(rig.handset->model().badLines(), 0);
    }
}

// The port dies (an adapter pulled) while the handset stalls: before the "E" left, the handset was
// never touched and the window says so; from the "E" on, it has no working firmware.
TEST(RunController, WhereThePortDiesDecidesWhatTheStoppedScreenSays) {
    struct Case {
        const char* name;
        std::int64_t silentAfterCommand;  // the handset falls silent after this many commands (-1: never)
        std::int64_t silentAfterLine;     // ... or after this image line (-1: never)
        Text message1, message2;
        TaskbarProgress taskbar;
        bool eraseSent;
        const char* recorded;
    } const cases[] = {
        {"waiting for the first prompt", 2, -1, " The upgrade did not start.", " The handset was not changed.",
         TaskbarProgress::None, false, "not-started"},
        {"waiting for Erased", 3, -1, " The upgrade stopped at 0%.", " The handset has no working firmware.",
         TaskbarProgress::Error, true, "stopped"},
        {"during the upload", -1, 2, " The upgrade stopped at 40%.", " The handset has no working firmware.",
         TaskbarProgress::Error, true, "stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetOptions options;
        options.stopAfterCommand = c.silentAfterCommand;
        options.stopAfterLine = c.silentAfterLine;
        ControllerRig rig(options);
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage(numberedRecords(5));
        rig.dialog.command(YesButton);
        // The handset stalls; a while later its adapter is pulled out.
        for (int i = 0; i < 100; ++i) rig.tick();
        ASSERT_EQ(rig.state.shared.phase, RunPhase::Uploading);
        rig.serial.portDiesAt("COM3", rig.serial.tick() + 1);
        ASSERT_TRUE(rig.reach(RunPhase::Stopped));

        EXPECT_EQ(rig.dialog.control(MessageLine1).text, c.message1);
        EXPECT_EQ(rig.dialog.control(MessageLine2).text, c.message2);
        EXPECT_EQ(rig.dialog.control(AdviceLine1).text, " Power it off, then on holding RUN,");
        EXPECT_EQ(rig.dialog.control(AdviceLine2).text, " and run the upgrade again.");
        EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, " The serial port stopped responding.");
        EXPECT_EQ(rig.dialog.defaultButton(), ExitButton);
        EXPECT_EQ(rig.dialog.taskbar().state, c.taskbar);
        EXPECT_FALSE(rig.dialog.awake());
        EXPECT_FALSE(rig.dialog.shutdownBlocked());
        const Text& written = rig.serial.written("COM3");
        EXPECT_EQ(written.compare(0, 3, "YYE") == 0, c.eraseSent) << written;
        // Nothing is at stake any more: the close box asks nothing.
        rig.dialog.closeBox();
        EXPECT_TRUE(rig.ended());
        EXPECT_TRUE(rig.dialog.questions().empty());
        ASSERT_EQ(rig.record.lines.size(), 1u);
        EXPECT_EQ(columns(rig.record.lines[0]).at(kOutcomeColumn), c.recorded);
        EXPECT_EQ(columns(rig.record.lines[0]).at(8), "The serial port stopped responding.");
    }
}

// An announcement that crosses the first "Y", or one the "Y"'s discard cut in two, is never
// taken as the version, and the real version line, read late, is never glued to the prompt.
TEST(RunController, ALateOrSlowAnnouncementNeverStandsForTheVersion) {
    struct Case {
        const char* name;
        std::int64_t crossingAnnouncementMs;
        std::int64_t announceByteGapMs;
    } const cases[] = {
        {"announcement crossing the Y", 150, 0},
        {"announcements byte by byte", -1, 20},
        {"announcements byte by byte, back to back", -1, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetOptions options;
        options.crossingAnnouncementMs = c.crossingAnnouncementMs;
        options.announceByteGapMs = c.announceByteGapMs;
        ControllerRig rig(options);
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        EXPECT_EQ(rig.dialog.control(MessageLine1).text, " Would you like to upgrade V1.05");
        // The question stays up a while, as a technician reads it.
        for (int i = 0; i < 100; ++i) rig.tick();
        rig.useImage(numberedRecords(2));
        rig.dialog.command(YesButton);
        ASSERT_TRUE(rig.reach(RunPhase::Finished));
        EXPECT_EQ(rig.handset->model().commands(), "YYEYP");
        EXPECT_EQ(rig.handset->model().lineLog(), numberedRecordLines(2));
    }
}

// Waiting on the handset: nothing is said for the first 10 s; then the status line says what for
// and how long, once a second, until bytes come again and the normal text returns.
TEST(RunController, ALongWaitOnTheHandsetIsToldAndGoesWhenItAnswers) {
    struct Case {
        const char* name;
        std::int64_t eraseDelayMs;
        std::int64_t pauseAfterLine;
        std::int64_t pauseMs;
        Text firstNotice;  // "" when none may show
        Text afterwards;   // the status line right after the wait
    } const cases[] = {
        {"erase of 9 s", 9000, -1, 0, "", ""},
        {"erase of 12 s", 12000, -1, 0, " Waiting 10 s for the handset to erase", ""},
        {"silent for 15 s after line 3", 500, 3, 15000, " Waiting 10 s for the handset to take line 3",
         " Uploading firmware ...  60%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetOptions options;
        options.eraseDelayMs = c.eraseDelayMs;
        options.pauseAfterLine = c.pauseAfterLine;
        options.pauseMs = c.pauseMs;
        ControllerRig rig(options);
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage(numberedRecords(5));
        rig.dialog.command(YesButton);
        std::vector<Text> notices;
        Text afterNotice;
        bool noticeGone = false;
        // Writes of the status line on ticks that leave a notice up: rewritten on every tick, the
        // label would flicker, and each write repaints it.
        std::size_t noticeWrites = 0;
        const std::string statusWrite = "setControlText " + std::to_string(UploadStatusLabel);
        while (rig.state.shared.phase == RunPhase::Uploading && rig.serial.tick() < kTickLimit) {
            const std::size_t callsBefore = rig.dialog.calls().size();
            rig.tick();
            if (rig.state.shared.phase != RunPhase::Uploading) break;
            const Text label = rig.dialog.control(UploadStatusLabel).text;
            if (label.rfind(" Waiting", 0) == 0) {
                const auto& calls = rig.dialog.calls();
                noticeWrites += static_cast<std::size_t>(
                    std::count(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end(), statusWrite));
                if (notices.empty() || notices.back() != label) notices.push_back(label);
            } else if (!notices.empty() && !noticeGone) {
                noticeGone = true;
                afterNotice = label;
            }
        }
        ASSERT_EQ(rig.state.shared.phase, RunPhase::Finished);
        EXPECT_EQ(rig.handset->model().lineLog(), numberedRecordLines(5));
        if (c.firstNotice.empty()) {
            EXPECT_TRUE(notices.empty()) << notices.front();
            continue;
        }
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.front(), c.firstNotice);
        // One text a second from the tenth on, each a second more than the last.
        const std::int64_t waitedInSeconds = std::max(c.eraseDelayMs, c.pauseMs) / 1000;
        EXPECT_GE(static_cast<std::int64_t>(notices.size()), waitedInSeconds - 10);
        EXPECT_LE(static_cast<std::int64_t>(notices.size()), waitedInSeconds - 9);
        for (std::size_t i = 0; i < notices.size(); ++i) {
            EXPECT_EQ(notices[i].substr(0, 12), " Waiting " + std::to_string(10 + i) + " ") << notices[i];
        }
        EXPECT_EQ(noticeWrites, notices.size());
        EXPECT_TRUE(noticeGone);
        EXPECT_EQ(afterNotice, c.afterwards);
        EXPECT_EQ(rig.dialog.awakeCalls(), 2);
    }
}

// A stalled upload lets the machine sleep after 5 minutes without a byte from the handset, and
// asks again when the handset is heard from.
TEST(RunController, KeepAwakeIsLetGoAfterFiveSilentMinutesAndTakenBackWhenHeard) {
    HandsetOptions options;
    options.pauseAfterLine = 2;
    options.pauseMs = 6 * 60 * 1000;
    ControllerRig rig(options);
    ASSERT_TRUE(rig.answerYes());
    ASSERT_TRUE(rig.tickUntil([&] { return rig.state.conversation.linesSent == 2; }, kTickLimit));
    const std::int64_t quietFrom = rig.clock.nowInMs();
    ASSERT_TRUE(rig.tickUntil([&] { return !rig.dialog.awake(); }, 30000));
    const std::int64_t letGoAfter = rig.clock.nowInMs() - quietFrom;
    EXPECT_GE(letGoAfter, kAwakeWithoutHandsetInMs);
    EXPECT_LE(letGoAfter, kAwakeWithoutHandsetInMs + 2 * kTickPeriodInMs);
    EXPECT_EQ(rig.state.shared.phase, RunPhase::Uploading);
    EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, " Waiting 5 min for the handset to take line 2");
    ASSERT_TRUE(rig.tickUntil([&] { return rig.dialog.awake(); }, 10000));
    EXPECT_EQ(rig.state.conversation.step, ProtocolStep::SendLine);
    ASSERT_TRUE(rig.reach(RunPhase::Finished));
    EXPECT_FALSE(rig.dialog.awake());
    EXPECT_EQ(rig.dialog.awakeCalls(), 4);
}

// From the "E" until the upload ends, every close asks first and the upload goes on while it
// asks; before the "E" and after the end, a close ends the program at once.
TEST(RunController, ClosingWhileTheHandsetIsAtStakeAsksFirst) {
    enum class When { BeforeTheErase, DuringTheUpload };
    enum class Close { Box, OtherProgram };
    struct Case {
        const char* name;
        When when;
        Close close;
        bool answer;             // Yes: stop and close
        std::int32_t askTicks;   // ticks before the answer comes
        std::int64_t doneAfter;  // the handset says "Done" after this line (-1: never)
        bool asked;
        bool ended;
        RunPhase phaseAfter;  // when not ended
    } const cases[] = {
        {"close box before the erase", When::BeforeTheErase, Close::Box, false, 0, -1, false, true,
         RunPhase::Uploading},
        {"close box, No", When::DuringTheUpload, Close::Box, false, 40, -1, true, false, RunPhase::Uploading},
        {"close box, Yes", When::DuringTheUpload, Close::Box, true, 40, -1, true, true, RunPhase::Uploading},
        {"another program's close, Yes", When::DuringTheUpload, Close::OtherProgram, true, 5, -1, true, true,
         RunPhase::Uploading},
        {"success while asking", When::DuringTheUpload, Close::Box, true, 5000, -1, true, false, RunPhase::Finished},
        {"Done while asking", When::DuringTheUpload, Close::Box, true, 5000, 8, true, false, RunPhase::Stopped},
    };
    constexpr int kLines = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetOptions options;
        options.doneAfterLine = c.doneAfter;
        options.eraseDelayMs = 300;
        ControllerRig rig(options);
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage(numberedRecords(kLines));
        rig.dialog.command(YesButton);
        if (c.when == When::DuringTheUpload) {
            ASSERT_TRUE(rig.tickUntil([&] { return rig.state.conversation.linesSent == 5; }, kTickLimit));
        }
        const std::int32_t linesBefore = rig.state.conversation.linesSent;
        bool closedAgain = false;
        rig.dialog.answerQuestions(c.answer, c.askTicks, [&] {
            rig.tick();
            // A second close while the question is up asks nothing more.
            if (!closedAgain) rig.dialog.closeRequest();
            closedAgain = true;
        });
        if (c.close == Close::Box) {
            rig.dialog.closeBox();
        } else {
            rig.dialog.closeRequest();
        }
        EXPECT_EQ(rig.dialog.questions().size(), c.asked ? 1u : 0u);
        EXPECT_EQ(rig.ended(), c.ended);
        if (c.asked) {
            EXPECT_EQ(rig.dialog.questions()[0],
                      "Stop the upgrade?\nClosing now stops the upgrade.\n\nThe handset will have no working firmware "
                      "until the upgrade is run again.\n\nStop the upgrade and close?");
            // The ticks went on while the question was up.
            EXPECT_GT(rig.state.conversation.linesSent, linesBefore);
        }
        if (c.ended) {
            EXPECT_TRUE(rig.timerStoppedBeforeEnd());
            EXPECT_FALSE(rig.serial.isOpen("COM3"));
            EXPECT_FALSE(rig.dialog.awake());
            EXPECT_FALSE(rig.dialog.shutdownBlocked());
            continue;
        }
        EXPECT_EQ(rig.state.shared.phase, c.phaseAfter);
        if (c.phaseAfter == RunPhase::Uploading) {
            ASSERT_TRUE(rig.reach(RunPhase::Finished));
            EXPECT_EQ(rig.handset->model().lineLog(), numberedRecordLines(kLines));
            EXPECT_EQ(rig.handset->model().badLines(), 0);
        }
        // The question went with the upload's end; a close now ends at once.
        EXPECT_EQ(rig.dialog.questions().size(), 1u);
        rig.dialog.closeBox();
        EXPECT_TRUE(rig.ended());
        EXPECT_EQ(rig.dialog.questions().size(), 1u);
    }
}

// A shutdown is asked to wait, with the reason, from the "E" until the upload ends, and at no
// other time.
TEST(RunController, AShutdownIsAskedToWaitOnlyWhileTheHandsetIsAtStake) {
    for (std::int64_t doneAfter : {std::int64_t{-1}, std::int64_t{3}}) {
        SCOPED_TRACE(doneAfter);
        HandsetOptions options;
        options.doneAfterLine = doneAfter;
        ControllerRig rig(options);
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useImage(numberedRecords(5));
        EXPECT_FALSE(rig.dialog.shutdownBlocked());
        rig.dialog.command(YesButton);
        bool eraseSeen = false;
        while (rig.state.shared.phase == RunPhase::Uploading && rig.serial.tick() < kTickLimit) {
            rig.tick();
            const bool erased = rig.serial.written("COM3").find('E') != Text::npos;
            if (rig.state.shared.phase != RunPhase::Uploading) break;
            EXPECT_EQ(rig.dialog.shutdownBlocked(), erased) << "tick " << rig.serial.tick();
            eraseSeen = eraseSeen || erased;
        }
        EXPECT_TRUE(eraseSeen);
        EXPECT_NE(rig.state.shared.phase, RunPhase::Uploading);
        EXPECT_FALSE(rig.dialog.shutdownBlocked());
        EXPECT_EQ(rig.dialog.blockReason(), "Upgrading the handset. It must not lose power.");
        std::vector<std::string> wanted = numberedRecordLines(5);
        if (doneAfter >= 0) wanted.resize(static_cast<std::size_t>(doneAfter));
        EXPECT_EQ(rig.handset->model().lineLog(), wanted);
    }
}

TEST(RunController, GarbageWhileErasingIsDiscardedAndTheUpgradeCompletes) {
    HandsetOptions options;
    options.garbageWhileErasing = 2 * 1024 * 1024;
    ControllerRig rig(options);
    ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
    rig.useImage(numberedRecords(2));
    rig.dialog.command(YesButton);
    std::size_t largest = 0;
    ASSERT_TRUE(rig.tickUntil(
        [&] {
            largest = std::max(largest, rig.state.reply.buffer.size());
            return rig.state.shared.phase == RunPhase::Finished;
        },
        kTickLimit));
    EXPECT_LE(largest, kReplyBufferLimitInBytes);
    EXPECT_GT(largest, kReplyBufferLimitInBytes / 2);  // the flood did reach the buffer
    EXPECT_EQ(rig.handset->model().lineLog(), numberedRecordLines(2));
}

// A port someone else has is told on a line of the searching screen from the end of the pass that
// found it, and the line changes in the tick the port answers otherwise: to the ports that exist,
// or to none when the port has gone. Every other port here is
// absent, so a pass is 49 ticks and the second starts on tick 50; the line's history is every tick
// on which its text changed ("": no line).
TEST(RunController, TheSearchingScreenTellsWhichPortsAreInUse) {
    using Setup = std::function<void(FakeSerialChannel&)>;
    const auto held = [](std::vector<std::pair<const char*, std::uint32_t>> ports) {
        return [ports](FakeSerialChannel& serial) {
            for (const auto& port : ports) serial.holdElsewhere(port.first, true, port.second);
        };
    };
    const auto claimedBy = [](std::vector<const char*> ports, bool handsetFound, bool otherUser) {
        return [ports, handsetFound, otherUser](FakeSerialChannel& serial) {
            for (const char* port : ports) {
                serial.addPort(port, PortAvailability::Present);
                serial.claimElsewhere(port, true, handsetFound, otherUser);
            }
        };
    };
    const auto claimed = [&](std::vector<const char*> ports) { return claimedBy(ports, true, false); };
    const Setup free4 = [](FakeSerialChannel& s) { s.holdElsewhere("COM4", false); };
    struct Change {
        std::int32_t tick;  // made after this tick
        Setup make;
    };
    struct Case {
        const char* name;
        Setup before;
        std::vector<Change> changes;
        std::int32_t ticks;
        std::vector<std::pair<std::int32_t, Text>> history;
    };
    const std::uint32_t kDenied = kSystemErrorAccessDenied, kSharing = kSystemErrorSharingViolation;
    const std::uint32_t kBusy = kSystemErrorBusy;
    const Case cases[] = {
        {"one port", held({{"COM4", kDenied}}), {}, 150, {{50, "COM4 is in use by another program."}}},
        {"two ports",
         held({{"COM4", kSharing}, {"COM6", kBusy}}),
         {},
         150,
         {{50, "COM4 and COM6 are in use by other programs."}}},
        {"many ports",
         held({{"COM4", kDenied}, {"COM6", kDenied}, {"COM9", kBusy}, {"\\\\.\\COM30", kSharing}}),
         {},
         150,
         {{50, "COM4, COM6 and 2 more are in use by other programs."}}},
        {"claimed by another window",
         claimed({"COM4"}),
         {},
         150,
         {{50, "COM4 is in use by another window of this program."}}},
        {"two claimed by other windows",
         claimed({"COM4", "\\\\.\\COM12"}),
         {},
         150,
         {{50, "COM4 and COM12 are in use by other windows of this program."}}},
        // A port another window only listens to exists, and is told as any other that does.
        {"claimed by another window that only listens: never told as in use",
         claimedBy({"COM4"}, false, false),
         {},
         150,
         {{50, "Serial ports on this PC: COM4."}}},
        {"claimed for another user",
         claimedBy({"COM4"}, true, true),
         {},
         150,
         {{50, "COM4 is in use by this program for another user."}}},
        {"claimed for other users",
         claimedBy({"COM4", "COM6", "\\\\.\\COM12"}, true, true),
         {},
         150,
         {{50, "COM4 and 2 more are in use by this program for other users."}}},
        {"claimed by another user's window that only listens: never told as in use",
         claimedBy({"COM4"}, false, true),
         {},
         150,
         {{50, "Serial ports on this PC: COM4."}}},
        {"another window finds its handset",
         claimedBy({"COM4"}, false, false),
         {{60, [](FakeSerialChannel& s) { s.claimElsewhere("COM4", true, true); }}},
         150,
         {{50, "Serial ports on this PC: COM4."}, {148, "COM4 is in use by another window of this program."}}},
        {"claimed by a window and for another user: the window's told",
         [&](FakeSerialChannel& s) {
             claimedBy({"COM4"}, true, true)(s);
             claimed({"COM6"})(s);
         },
         {},
         150,
         {{50, "COM6 is in use by another window of this program."}}},
        {"held by a program and claimed by a window: the program's told",
         [&](FakeSerialChannel& s) {
             claimed({"COM4"})(s);
             s.holdElsewhere("COM6", true);
         },
         {},
         150,
         {{50, "COM6 is in use by another program."}}},
        {"comes free and opens",
         held({{"COM4", kDenied}}),
         {{50, free4}},
         150,
         {{50, "COM4 is in use by another program."}, {53, "Serial ports on this PC: COM4."}}},
        {"freed during the pass that found it: told, then gone when tried again",
         held({{"COM4", kDenied}}),
         {{10, free4}},
         150,
         {{50, "COM4 is in use by another program."}, {53, "Serial ports on this PC: COM4."}}},
        {"one of two comes free",
         held({{"COM4", kDenied}, {"COM6", kDenied}}),
         {{50, free4}},
         150,
         {{50, "COM4 and COM6 are in use by other programs."}, {53, "COM6 is in use by another program."}}},
        {"unplugged",
         held({{"COM4", kDenied}}),
         {{50, [](FakeSerialChannel& s) { s.addPort("COM4", PortAvailability::Absent); }}},
         150,
         {{50, "COM4 is in use by another program."},
          {53, ""},
          {99, "No serial port on this PC. Plug in the cable's adapter."}}},
        {"another window lets go",
         claimed({"COM4"}),
         {{50, [](FakeSerialChannel& s) { s.claimElsewhere("COM4", false); }}},
         150,
         {{50, "COM4 is in use by another window of this program."}, {53, "Serial ports on this PC: COM4."}}},
        {"refused late, on the worker",
         [](FakeSerialChannel& s) {
             s.holdElsewhere("COM4", true);
             s.openTakes("COM4", 3);
         },
         {},
         150,
         {{53, "COM4 is in use by another program."}}},
        {"refused for another reason",
         held({{"COM4", kSystemErrorGeneralFailure}, {"COM6", kSystemErrorNotReady}}),
         {},
         150,
         {{50, "Serial ports on this PC: COM4 and COM6."}}},
        // Given up after the open limit, then refused on the next passes because it is still
        // outstanding: the window's own open, never another program.
        {"the window's own open still pending",
         [](FakeSerialChannel& s) { s.openTakes("COM4", kOpenNeverFinishes); },
         {},
         2 * kOpenLimitInTicks + 200,
         {{kOpenLimitInTicks + 50, "Serial ports on this PC: COM4."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        if (c.before) c.before(rig.serial);
        rig.start();
        std::vector<std::pair<std::int32_t, Text>> history;
        Text shown;
        for (std::int32_t tick = 1; tick <= c.ticks; ++tick) {
            rig.tick();
            const Text now = rig.dialog.has(SearchLineLabel) ? rig.dialog.control(SearchLineLabel).text : "";
            if (now != shown) history.emplace_back(tick, now);
            shown = now;
            for (const Change& change : c.changes)
                if (change.tick == tick) change.make(rig.serial);
        }
        EXPECT_EQ(history, c.history);
        ASSERT_EQ(rig.state.shared.phase, RunPhase::Scanning);
    }
}

// A device that streams bytes, never the announcement, while it talks (a modem, a GPS receiver).
struct Chatter : FakeDevice {
    bool talking = true;
    Text sendAt(std::int32_t /*tick*/) override { return talking ? "$GPGGA,0" : ""; }
};

// What the search sees, told from the tick a pass starts: the ports that exist, a port that talks
// without announcing (only after two passes in a row), and no port at all for a whole pass. A
// present port costs its open and settling, so the passes here are longer than 49 ticks; the
// history is every tick on which the line's text changed ("": no line).
TEST(RunController, TheSearchingLineSaysWhatTheSearchSees) {
    struct Rig : RunRig {
        std::shared_ptr<Chatter> com1 = std::make_shared<Chatter>();
    };
    using Make = std::function<void(Rig&)>;
    struct Change {
        std::int32_t tick;  // made after this tick
        Make make;
    };
    const Make talker = [](Rig& r) { r.serial.addPort("COM1", PortAvailability::Present, r.com1); };
    const Make silentPort = [](Rig& r) { r.serial.addPort("COM1", PortAvailability::Present); };
    const Make hush = [](Rig& r) { r.com1->talking = false; };
    const Make plugCom7 = [](Rig& r) { r.serial.addPort("COM7", PortAvailability::Present); };
    const Make unplugCom7 = [](Rig& r) { r.serial.addPort("COM7", PortAvailability::Absent); };
    const Text com1Talks = "COM1 sends data, but not Zorvak-8's announcement.";
    const struct {
        const char* name;
        Make before;
        std::vector<Change> changes;
        std::int32_t ticks;
        std::vector<std::pair<std::int32_t, Text>> history;
    } cases[] = {
        {"no port at all", nullptr, {}, 150, {{50, "No serial port on this PC. Plug in the cable's adapter."}}},
        {"a silent port", silentPort, {}, 300, {{86, "Serial ports on this PC: COM1."}}},
        {"a talker, told after two passes",
         talker,
         {},
         300,
         {{86, "Serial ports on this PC: COM1."}, {171, com1Talks}}},
        {"a talker heard on one pass only is never told",
         talker,
         {{80, hush}},
         400,
         {{86, "Serial ports on this PC: COM1."}}},
        {"a talker that falls silent is no longer told",
         talker,
         {{170, hush}},
         400,
         {{86, "Serial ports on this PC: COM1."}, {171, com1Talks}, {207, "Serial ports on this PC: COM1."}}},
        {"a port that comes and goes",
         silentPort,
         {{10, plugCom7}, {200, unplugCom7}},
         400,
         {{122, "Serial ports on this PC: COM1 and COM7."}, {285, "Serial ports on this PC: COM1."}}},
        {"the only port comes and goes",
         nullptr,
         {{60, plugCom7}, {200, unplugCom7}},
         400,
         {{50, "No serial port on this PC. Plug in the cable's adapter."},
          {184, "Serial ports on this PC: COM7."},
          {275, ""},
          {318, "No serial port on this PC. Plug in the cable's adapter."}}},
        // What it sees changes, what it says does not: the window hears nothing more.
        {"a port comes while another is in use",
         [](Rig& r) { r.serial.holdElsewhere("COM4", true); },
         {{60, plugCom7}},
         300,
         {{50, "COM4 is in use by another program."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.before) c.before(rig);
        rig.start();
        std::vector<std::pair<std::int32_t, Text>> history;
        Text shown;
        std::size_t lineCalls = 0;
        const std::string lineId = " " + std::to_string(SearchLineLabel);
        for (std::int32_t tick = 1; tick <= c.ticks; ++tick) {
            const std::size_t callsBefore = rig.dialog.calls().size();
            rig.tick();
            const auto& calls = rig.dialog.calls();
            lineCalls += static_cast<std::size_t>(
                std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end(),
                              [&](const std::string& call) { return call.find(lineId) != std::string::npos; }));
            const Text now = rig.dialog.has(SearchLineLabel) ? rig.dialog.control(SearchLineLabel).text : "";
            if (now != shown) history.emplace_back(tick, now);
            shown = now;
            for (const Change& change : c.changes)
                if (change.tick == tick) change.make(rig);
        }
        EXPECT_EQ(history, c.history);
        // One call on the line for each change of its text, and none on any other tick.
        EXPECT_EQ(lineCalls, c.history.size());
        ASSERT_EQ(rig.state.shared.phase, RunPhase::Scanning);
    }
}

// The census runs from the window's first message to its last; Windows' changes of devices reach
// it, and what it finds shows on the searching line in the message that brings it, not a tick later.
TEST(RunController, TheCensusIsToldOnTheSearchingLine) {
    RunRig rig;
    rig.serial.addPort("COM1", PortAvailability::Present);
    rig.start();
    ASSERT_TRUE(rig.census.started());
    EXPECT_EQ(rig.census.window(), rig.state.shared.dialogWindow);
    EXPECT_EQ(rig.census.doneMessage(), kMessageCensusDone);
    ASSERT_TRUE(rig.tickUntil([&] { return rig.dialog.has(SearchLineLabel); }, kTickLimit));
    const auto line = [&] { return rig.dialog.control(SearchLineLabel).text; };
    EXPECT_EQ(line(), "Serial ports on this PC: COM1.");

    // Only a change of the device tree asks for a census; other device messages do not.
    rig.dialog.deliver(kMessageDeviceChange, kDeviceNodesChanged, 0);
    rig.dialog.deliver(kMessageDeviceChange, kDeviceNodesChanged, 0);
    rig.dialog.deliver(kMessageDeviceChange, 0x8000, 0);  // DBT_DEVICEARRIVAL
    EXPECT_EQ(rig.census.changes(), 2);

    const struct {
        const char* name;
        bool finished;
        CensusResult result;
        const char* text;
    } steps[] = {
        {"an adapter without its driver",
         true,
         {true, 140, {true, false, 28}},
         "A USB serial adapter has no working driver (Device Manager code 28)."},
        {"a message with no census behind it",
         false,
         {},
         "A USB serial adapter has no working driver (Device Manager code 28)."},
        {"the driver installed", true, {true, 141, {}}, "Serial ports on this PC: COM1."},
        {"disabled", true, {true, 141, {true, true, 22}}, "A USB serial adapter is disabled in Device Manager."},
        {"a census that failed tells nothing", true, {false, 3, {true, false, 28}}, "Serial ports on this PC: COM1."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.finished) rig.census.finish(step.result);
        rig.dialog.deliver(kMessageCensusDone, 0, 0);
        EXPECT_EQ(line(), step.text);
    }

    // The handset powers up: the question has no search line, and a census then adds none.
    rig.census.finish(CensusResult{true, 140, {true, false, 28}});
    rig.serial.addPort("COM7", PortAvailability::Present, std::make_shared<FakeHandset>());
    ASSERT_TRUE(rig.tickUntil([&] { return rig.state.shared.phase == RunPhase::AwaitingAnswer; }, kTickLimit));
    EXPECT_FALSE(rig.dialog.has(SearchLineLabel));
    rig.dialog.deliver(kMessageCensusDone, 0, 0);
    EXPECT_FALSE(rig.dialog.has(SearchLineLabel));
    EXPECT_FALSE(rig.census.stopped());
    rig.dialog.command(NoButton);
    EXPECT_TRUE(rig.census.stopped());
}

// The line is the searching screen's own: centred across the client area between the scan bar and
// the buttons, and the question screen takes it away with the rest of the search.
TEST(RunController, TheQuestionScreenTakesThePortsInUseLineAway) {
    RunRig rig;
    rig.serial.holdElsewhere("COM4", true);
    rig.start();
    ASSERT_TRUE(rig.tickUntil([&] { return rig.dialog.has(SearchLineLabel); }, kTickLimit));
    const auto& line = rig.dialog.control(SearchLineLabel);
    EXPECT_EQ(line.text, "COM4 is in use by another program.");
    EXPECT_EQ(line.kind, ControlKind::Label);
    EXPECT_EQ(line.style, kCentredLabelStyle);
    EXPECT_EQ(line.x * 2 + line.width, kDialogWidthInPixels);
    EXPECT_GE(line.y, rig.dialog.control(ScanProgressBar).y + rig.dialog.control(ScanProgressBar).height);
    EXPECT_LE(line.y + line.height, rig.dialog.control(ExitButton).y);
    // The handset powers up on COM7 during the next pass.
    rig.serial.addPort("COM7", PortAvailability::Present, std::make_shared<FakeHandset>());
    ASSERT_TRUE(rig.tickUntil([&] { return rig.state.shared.phase == RunPhase::AwaitingAnswer; }, kTickLimit));
    EXPECT_FALSE(rig.dialog.has(SearchLineLabel));
    EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{101, 103, 104, 111, 112, 180}));
}

TEST(RunController, SilentHandsetLeavesTheRunWaiting) {
    HandsetOptions options;
    options.stopAfterLine = 100;
    ControllerRig rig(options);
    ASSERT_TRUE(rig.answerYes());
    for (int i = 0; i < 3000; ++i) rig.tick();
    EXPECT_EQ(rig.state.shared.phase, RunPhase::Uploading);
    EXPECT_EQ(rig.state.conversation.linesSent, 100);
    EXPECT_EQ(rig.state.conversation.step, ProtocolStep::WaitAck);
    EXPECT_FALSE(rig.ended());
    const Text label = rig.dialog.control(UploadStatusLabel).text;
    EXPECT_EQ(label.rfind(" Waiting ", 0), 0u) << label;
    EXPECT_NE(label.find(" s for the handset to take line 100"), Text::npos) << label;
}

// The record's line carries when the question came and when the run ended, the handset's version as
// the question showed it and the image's; the line is handed over as the last screen shows.
TEST(RunController, TheRecordsLineTellsTheRunAsTheWindowShowedIt) {
    ControllerRig rig;
    rig.record.now = {true, 2026, 12, 13, 14, 5, 9, 60};
    ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
    rig.record.now = {true, 2026, 12, 13, 14, 9, 41, 60};
    rig.useImage(numberedRecords(3));
    rig.dialog.command(YesButton);
    ASSERT_TRUE(rig.reach(RunPhase::Finished));
    ASSERT_EQ(rig.record.lines,
              (std::vector<Text>{"2026-12-13T14:05:09+01:00,2026-12-13T14:09:41+01:00,COM3," +
                                 rig.state.conversation.handsetVersion + "," + kImageVersion + ",upgraded,3,3,\r\n"}));
    EXPECT_FALSE(rig.state.conversation.handsetVersion.empty());
    rig.dialog.command(OkButton);
    EXPECT_EQ(rig.record.lines.size(), 1u);
    // The window's own end has the program wait for the line; that is the program's, not the window's.
    EXPECT_TRUE(rig.record.finishes.empty());
}

// While the line waits, the last screen says so in a line of its own, where the searching screen
// told of ports in use; the line goes once the record is written.
TEST(RunController, TheLastScreenTellsOfARecordThatWaits) {
    const struct {
        const char* name;
        RecordStatus status;
        Text notice;
    } cases[] = {
        {"held by another program",
         {RecordState::Waiting, kErrorSharingViolation, true},
         " The record waits: upgrades.csv is open in another program."},
        {"another error", {RecordState::Failed, 5, false}, " The record could not be written (error 5)."},
        {"written", {RecordState::Written, 0, true}, ""},
    };
    for (const bool success : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (success ? " on the success screen" : " on the stopped screen"));
            ControllerRig rig;
            if (!success) rig.serial.failWrite("COM3", 5 + 2);
            ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
            rig.useImage(numberedRecords(3));
            // A status seen before the last screen is not told: the line is not handed over yet.
            rig.record.statusNow = c.status;
            rig.tick();
            EXPECT_FALSE(rig.dialog.has(RecordNoticeLabel));
            rig.dialog.command(YesButton);
            ASSERT_TRUE(rig.reach(success ? RunPhase::Finished : RunPhase::Stopped));
            rig.tick();
            if (c.notice.empty()) {
                EXPECT_FALSE(rig.dialog.has(RecordNoticeLabel));
                continue;
            }
            ASSERT_TRUE(rig.dialog.has(RecordNoticeLabel));
            const FakeMainDialog::Control& notice = rig.dialog.control(RecordNoticeLabel);
            EXPECT_EQ(notice.text, c.notice);
            EXPECT_EQ(notice.y, 178);
            EXPECT_EQ(notice.style, kCentredLabelStyle);
            // The other lines stay as they were.
            EXPECT_EQ(rig.dialog.control(MessageLine1).text,
                      success ? " Programming was successful" : " The upgrade stopped at 33%.");
            // Written at last: the line goes, and the rest of the screen stays.
            rig.record.statusNow = {RecordState::Written, 0, true};
            rig.tick();
            EXPECT_FALSE(rig.dialog.has(RecordNoticeLabel));
            EXPECT_TRUE(rig.dialog.has(success ? OkButton : ExitButton));
        }
    }
}

// The window menu's two items, below the system's own; showing the record is offered only while
// the writer has seen the file, judged on a tick, never as the menu opens.
TEST(RunController, TheWindowMenuOffersTheDetailsAndTheRecordOnceItExists) {
    ControllerRig rig;
    const auto& items = rig.dialog.windowMenuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, kWindowMenuCopyDetails);
    EXPECT_EQ(items[0].text, "Copy details");
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].id, kWindowMenuShowRecord);
    EXPECT_EQ(items[1].text, "Show the upgrade record");
    EXPECT_FALSE(items[1].enabled);
    for (const FakeMainDialog::MenuItem& item : items) {
        EXPECT_LT(item.id, 0xF000u);
        EXPECT_EQ(item.id & 0xFu, 0u);
    }
    rig.record.statusNow.fileSeen = true;
    rig.tick();
    EXPECT_TRUE(rig.dialog.windowMenuItems()[1].enabled);
    rig.dialog.windowMenu(kWindowMenuShowRecord);
    EXPECT_EQ(rig.record.shown, 1);
    // The system's low four bits are not the program's.
    rig.dialog.windowMenu(kWindowMenuShowRecord | 0x2);
    EXPECT_EQ(rig.record.shown, 2);
    rig.record.statusNow.fileSeen = false;
    rig.tick();
    EXPECT_FALSE(rig.dialog.windowMenuItems()[1].enabled);
    EXPECT_TRUE(rig.dialog.copies().empty());
}

// Ctrl+C and "Copy details" copy what each screen says, then the facts known by then; the screen
// itself does not change. A clipboard another program holds gets nothing, and the window beeps.
TEST(RunController, CopyingTellsWhatEachScreenSaysAndWhatIsKnown) {
    ControllerRig rig;
    rig.record.now = {true, 2026, 12, 13, 14, 5, 9, 60};
    const Text time = "Time: 2026-12-13T14:05:09+01:00\r\n";
    const Text image = Text("Image version: ") + kImageVersion + "\r\n";
    const Text program = *kProgramFileVersion != 0 ? Text("Program version: ") + kProgramFileVersion + "\r\n" : "";
    auto copied = [&] {
        const std::vector<std::int32_t> ids = rig.dialog.controlIds();
        const std::size_t before = rig.dialog.copies().size();
        rig.dialog.windowMenu(kWindowMenuCopyDetails);
        EXPECT_EQ(rig.dialog.controlIds(), ids);
        return rig.dialog.copies().size() == before + 1 ? rig.dialog.copies().back() : Text("(nothing copied)");
    };
    // The texts as they are copied: the blank a caption or label starts with is left off.
    auto trimmed = [](const Text& text) { return text.substr(text.find_first_not_of(' ')) + "\r\n"; };
    const Text caption = trimmed(rig.dialog.caption()) + trimmed(rig.dialog.control(TitleLabel).text);
    EXPECT_EQ(copied(), caption +
                            "Connect Zorvak-8 to a Serial Port\r\nPower-up Zorvak-8 while holding the RUN button\r\n"
                            "Searching for Zorvak-8...\r\n" +
                            image + program + time);

    ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
    const Text version = rig.state.conversation.handsetVersion;
    const Text found = trimmed(rig.dialog.caption()) + trimmed(rig.dialog.control(TitleLabel).text);
    EXPECT_EQ(copied(), found + "Would you like to upgrade " + version + "\r\nto version " + kImageVersion +
                            "?\r\nPort: COM3\r\nHandset version: " + version + "\r\n" + image + program + time);

    rig.useImage(numberedRecords(10));
    rig.serial.failWrite("COM3", 5 + 4);
    rig.dialog.command(YesButton);
    ASSERT_TRUE(rig.tickUntil([&] { return rig.state.conversation.linesSent == 2; }, kTickLimit));
    EXPECT_EQ(copied(), found + "Would you like to upgrade " + version + "\r\nto version " + kImageVersion +
                            "?\r\nUploading firmware ...  20%\r\nPort: COM3\r\nHandset version: " + version + "\r\n" +
                            image + "Lines sent: 2 of 10\r\n" + program + time);

    ASSERT_TRUE(rig.reach(RunPhase::Stopped));
    EXPECT_EQ(copied(), found +
                            "The upgrade stopped at 30%.\r\nThe handset has no working firmware.\r\n"
                            "Power it off, then on holding RUN,\r\nand run the upgrade again.\r\n"
                            "A line could not be sent to the handset.\r\nPort: COM3\r\nHandset version: " +
                            version + "\r\n" + image + "Lines sent: 3 of 10\r\n" + program + time);

    // Held by another program: nothing copied, a beep.
    rig.dialog.holdClipboard(true);
    const std::size_t copies = rig.dialog.copies().size();
    rig.dialog.windowMenu(kWindowMenuCopyDetails);
    EXPECT_EQ(rig.dialog.copies().size(), copies);
    EXPECT_EQ(rig.dialog.beeps(), 1);
}

}  // namespace
}  // namespace zorvak
