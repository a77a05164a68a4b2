// Whole runs of the core against the in-process handset: phases, screens, buttons and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "image/image_lines.h"
#include "tests/fakes/fake_handset.h"
#include "tests/fakes/run_rig.h"

namespace zorvak {
namespace {

constexpr std::int32_t kTickLimit = 20000;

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

TEST(RunController, CompleteUpgradeOfTheEmbeddedImage) {
    ControllerRig rig;
    ASSERT_EQ(rig.state.shared.lineCount, 5283);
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
    EXPECT_EQ(lastPosition, 5282);
    EXPECT_EQ(lastLabel, " Uploading firmware ...  99%");
    EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{101, 103, 104, 113, 180}));
    // Every line reached the handset intact and in order; at least two ticks per line.
    EXPECT_EQ(rig.handset->model().imageLines(), 5283);
    EXPECT_EQ(rig.handset->model().badLines(), 0);
    EXPECT_GE(ticks, 2 * 5283);
    for (std::int32_t i = 0; i < 5283; i += 1000)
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
        rig.useImage(":00000001FF\r\n:00000001FF\r\n:00000001FF\r\n");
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
    {  // Exit (Enter on the first screen) ends the dialog and leaves the found port open.
        ControllerRig rig;
        ASSERT_TRUE(rig.reach(RunPhase::Identifying));
        rig.dialog.pressEnter();
        EXPECT_TRUE(rig.ended());
        EXPECT_TRUE(rig.timerStoppedBeforeEnd());
        EXPECT_TRUE(rig.serial.isOpen("COM3"));
    }
    {  // No (Enter on the question) closes the port, then ends.
        ControllerRig rig;
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.dialog.pressEnter();
        EXPECT_TRUE(rig.ended());
        EXPECT_FALSE(rig.serial.isOpen("COM3"));
    }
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

TEST(RunController, EveryWayOutStopsTheTimerBeforeTheDialogEnds) {
    struct Case {
        const char* name;
        RunPhase reach;
        std::int32_t button;
    };
    const Case cases[] = {
        {"Exit", RunPhase::Scanning, ExitButton},
        {"No", RunPhase::AwaitingAnswer, NoButton},
        {"OK", RunPhase::Finished, OkButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        rig.useImage(":00000001FF\r\n");
        ASSERT_TRUE(rig.reach(c.reach == RunPhase::Finished ? RunPhase::AwaitingAnswer : c.reach));
        if (c.reach == RunPhase::Finished) {
            rig.dialog.command(YesButton);
            ASSERT_TRUE(rig.reach(RunPhase::Finished));
        }
        rig.dialog.command(c.button);
        EXPECT_TRUE(rig.ended());
        EXPECT_TRUE(rig.timerStoppedBeforeEnd());
    }
}

// A port still being listened to when the run ends is some other device's: it gets its line
// state back and is closed, whichever way the run ends. The handset's port is not restored.
TEST(RunController, EveryWayOutGivesBackAPortBeingListenedTo) {
    struct Case {
        const char* name;
        bool found;     // the handset has been found (on COM3), else the scan listens to COM2
        bool closeBox;  // the title bar's close, else Exit
        std::vector<std::string> com2, com3;
        bool com3Open;  // the handset's port at the end, left to the channel's own destruction
    };
    const Case cases[] = {
        {"Exit while listening", false, false, {"define", "restore"}, {}, false},
        {"close box while listening", false, true, {"define", "restore"}, {}, false},
        {"Exit once the handset is found", true, false, {"define", "restore"}, {"define"}, true},
        {"close box once the handset is found", true, true, {"define", "restore"}, {"define"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        if (c.found) {
            ASSERT_TRUE(rig.reach(RunPhase::Identifying));
        } else {
            ASSERT_TRUE(
                rig.tickUntil([&] { return rig.serial.isOpen("COM2") && rig.state.scan.settleTicks < 20; }, 200));
        }
        if (c.closeBox) {
            rig.dialog.closeBox();
        } else {
            rig.dialog.command(ExitButton);
        }
        EXPECT_TRUE(rig.dialog.ended());
        EXPECT_FALSE(rig.serial.isOpen("COM2"));
        EXPECT_EQ(rig.serial.lineStateCalls("COM2"), c.com2);
        EXPECT_EQ(rig.serial.lineStateCalls("COM3"), c.com3);
        EXPECT_EQ(rig.serial.isOpen("COM3"), c.com3Open);
        // Closed once, and restored while still open (the fake records nothing on a closed
        // channel); nothing is ever written to the other device.
        const auto& events = rig.serial.events();
        EXPECT_EQ(
            std::count_if(events.begin(), events.end(),
                          [](const FakeSerialChannel::Event& e) { return e.what == "close" && e.port == "COM2"; }),
            1);
        EXPECT_EQ(rig.serial.written("COM2"), "");
    }
}

// From the Yes to the end of the upload Windows is asked to keep the machine awake, and the
// taskbar button follows the upload bar; every way the upload can end gives both back.
enum class UploadEnd { Success, Done, FailedLine, CloseBox, ExitCommand };
struct UploadEndCase {
    const char* name;
    UploadEnd end;
    std::int32_t linesAtTheEnd;       // lines sent when the upload ends
    bool stillUploading;              // the run is left in Uploading (it did not succeed)
    FakeMainDialog::Taskbar taskbar;  // what the button shows once the upload has ended
};

constexpr std::int32_t kUploadEndLines = 5;

// One row: ASSERT ends the row, and the next one still runs.
void checkUploadEnd(const UploadEndCase& c) {
    using Taskbar = FakeMainDialog::Taskbar;
    constexpr std::int32_t kWritesBeforeTheLines = 5;  // "Y" to identify, then "Y", "E", "Y", "P"
    HandsetOptions options;
    if (c.end == UploadEnd::Done) options.doneAfterLine = c.linesAtTheEnd;
    ControllerRig rig(options);
    if (c.end == UploadEnd::FailedLine) rig.serial.failWrite("COM3", kWritesBeforeTheLines + c.linesAtTheEnd + 1, 7);
    ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
    rig.useImage(":00000001FF\r\n:00000001FF\r\n:00000001FF\r\n:00000001FF\r\n:00000001FF\r\n");
    ASSERT_EQ(rig.state.shared.lineCount, kUploadEndLines);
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
    for (std::int32_t ticks = 1; upload() && ticks < kTickLimit; ++ticks) {
        if (endsFromOutside && rig.state.conversation.linesSent == c.linesAtTheEnd) break;
        rig.tick();
        if (!upload()) break;
        ASSERT_TRUE(rig.dialog.awake()) << "tick " << ticks;
        ASSERT_EQ(rig.dialog.taskbar(),
                  (Taskbar{TaskbarProgress::Normal, rig.dialog.control(UploadProgressBar).position, kUploadEndLines}))
            << "tick " << ticks;
    }
    if (c.end == UploadEnd::CloseBox) rig.dialog.closeBox();
    if (c.end == UploadEnd::ExitCommand) rig.dialog.command(ExitButton);
    ASSERT_EQ(rig.state.conversation.linesSent, c.linesAtTheEnd);
    ASSERT_TRUE(endsFromOutside ? rig.ended() : !upload());
    EXPECT_EQ(rig.state.shared.phase == RunPhase::Uploading, c.stillUploading);

    // Given back as the upload ends, and nothing more afterwards.
    EXPECT_FALSE(rig.dialog.awake());
    EXPECT_EQ(rig.dialog.taskbar(), c.taskbar);
    EXPECT_EQ(rig.dialog.awakeCalls(), 2);
    const std::int32_t taskbarCalls = rig.dialog.taskbarCalls();
    for (int i = 0; i < 50; ++i) rig.tick();
    rig.dialog.closeBox();
    EXPECT_EQ(rig.dialog.awakeCalls(), 2);
    EXPECT_EQ(rig.dialog.taskbarCalls(), taskbarCalls);
    EXPECT_EQ(rig.dialog.taskbar(), c.taskbar);
}

TEST(RunController, WhatTheUploadAsksOfWindowsFromTheYesToEveryEnd) {
    constexpr std::int32_t n = kUploadEndLines;
    const UploadEndCase cases[] = {
        {"success", UploadEnd::Success, n, false, {TaskbarProgress::None, n, n}},
        {"Done before the last line", UploadEnd::Done, 3, true, {TaskbarProgress::Paused, 3, n}},
        {"a line that did not leave whole", UploadEnd::FailedLine, 2, true, {TaskbarProgress::Error, 2, n}},
        {"close box during the upload", UploadEnd::CloseBox, 2, true, {TaskbarProgress::Normal, 2, n}},
        {"Exit command during the upload", UploadEnd::ExitCommand, 2, true, {TaskbarProgress::Normal, 2, n}},
    };
    for (const UploadEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        checkUploadEnd(c);
    }
}

TEST(RunController, NoAndEveryOtherWayOutBeforeTheYesAskNothingOfWindows) {
    struct Case {
        const char* name;
        RunPhase reach;
        std::int32_t button;  // 0: the close box
    };
    const Case cases[] = {
        {"No", RunPhase::AwaitingAnswer, NoButton},
        {"close box on the question", RunPhase::AwaitingAnswer, 0},
        {"Exit while scanning", RunPhase::Scanning, ExitButton},
        {"close box while identifying", RunPhase::Identifying, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        ASSERT_TRUE(rig.reach(c.reach));
        if (c.button != 0) {
            rig.dialog.command(c.button);
        } else {
            rig.dialog.closeBox();
        }
        EXPECT_TRUE(rig.ended());
        EXPECT_EQ(rig.dialog.awakeCalls(), 0);
        EXPECT_EQ(rig.dialog.taskbarCalls(), 0);
    }
}

TEST(RunController, EarlyDoneFreezesTheUploadScreen) {
    HandsetOptions options;
    options.doneAfterLine = 10;
    ControllerRig rig(options);
    ASSERT_TRUE(rig.answerYes());
    ASSERT_TRUE(rig.tickUntil([&] { return rig.state.conversation.step == ProtocolStep::Ended; }, kTickLimit));
    const Text label = rig.dialog.control(UploadStatusLabel).text;
    const std::int32_t position = rig.dialog.control(UploadProgressBar).position;
    for (int i = 0; i < 200; ++i) rig.tick();
    EXPECT_EQ(rig.state.shared.phase, RunPhase::Uploading);
    EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, label);
    EXPECT_EQ(rig.dialog.control(UploadProgressBar).position, position);
    EXPECT_EQ(position, 10);
    EXPECT_FALSE(rig.dialog.has(OkButton));
}

TEST(RunController, GarbageWhileErasingIsDiscardedAndTheUpgradeCompletes) {
    HandsetOptions options;
    options.garbageWhileErasing = 2 * 1024 * 1024;
    ControllerRig rig(options);
    ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
    rig.useImage(":00000001FF\r\n:00000001FF\r\n");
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
    EXPECT_EQ(rig.handset->model().lineLog(), (std::vector<std::string>{":00000001FF", ":00000001FF"}));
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
}

}  // namespace
}  // namespace zorvak
