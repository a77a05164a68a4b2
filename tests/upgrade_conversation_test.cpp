// The wire dialogue step by step, against scripted replies and against the in-process handset.
#include <gtest/gtest.h>

#include <memory>

#include "image/image_lines.h"
#include "image_facts.h"
#include "protocol/upgrade_conversation.h"
#include "tests/fakes/fake_handset.h"
#include "tests/fakes/fake_serial_channel.h"
#include "tests/fakes/run_rig.h"

namespace zorvak {
namespace {

// The cases pin how a reply becomes a version: the result is upper-cased and runs from a "V" that
// follows a blank to the end of the reply, blanks kept, as in " V " giving "V ". A reply with no
// such "V" gives "V" alone, so "READY", "" and "x\tV1" all give "V", because a tab does not count
// as a blank.
TEST(UpgradeConversation, VersionTextFromTheReply) {
    const std::pair<Text, Text> cases[] = {
        {"ZQ-8 V1.05", "V1.05"}, {"zq-8 v12a", "V12A"}, {"READY", "V"},
        {"A V1 V2", "V1 V2"},    {"ZQ-8 V", "V"},       {"", "V"},
        {"ZQ-8", "V"},           {" V ", "V "},         {"x\tV1", "V"},
    };
    // Streaming the input after the check labels a failing case with the reply that produced it.
    for (const auto& c : cases) EXPECT_EQ(versionFromReply(c.first), c.second) << c.first;
}

// Members initialise in declaration order, so state, serial and clock must stay above assembler
// and conversation, whose initialisers take references to them.
struct ConversationRig {
    RunState state;
    FakeSerialChannel serial;
    std::shared_ptr<FakeDevice> device;
    FakeClock clock;
    ReplyAssembler assembler{state.reply, state.scan, serial};
    UpgradeConversation conversation{state.conversation, state.scan, state.shared, serial, assembler, clock};

    // COM1 is registered with the given device and opened on the next free channel. The line table
    // is emptied, so a test has no image until it calls useImage.
    explicit ConversationRig(std::shared_ptr<FakeDevice> d) : device(std::move(d)) {
        serial.addPort("COM1", PortAvailability::Present, device);
        state.scan.channel = serial.nextFreeChannel();
        serial.openPort(state.scan.channel, "COM1");
        state.shared.lines.reset();
    }
    // Both the count and the table are filled because the conversation reads the lines and
    // compares against lineCount separately.
    void useImage(const Text& text) {
        state.shared.lineCount = countLines(text);
        splitIntoLineTable(text, state.shared.lines);
    }
    // Clock first, then the port tick that delivers the replies scripted for that tick, then one
    // conversation step. This order means a reply set with at(n) is already waiting when the nth
    // step runs.
    void step() {
        clock.advance(kTickPeriodInMs);
        serial.advanceTick();
        conversation.advanceConversation();
    }
    // Every byte written to COM1 so far, cumulative over all ticks rather than per tick.
    const Text& written() const { return serial.written("COM1"); }
};

// Trace: tick 2 brings "ZQ-8 " and the step stays at WaitAnnounce. Tick 3 brings "ZQ-8" and moves
// to SendYes1. Tick 4 writes "Y". Tick 5 brings "ZQ-8 v3.1" and moves to SendYes2.
TEST(UpgradeConversation, ScriptedDialogueStepByStep) {
    auto device = std::make_shared<ScriptedDevice>();
    ConversationRig rig(device);
    rig.useImage("L0\r\nL1\r\n");
    // tick: 1 Start, 2 WaitAnnounce (stray line), 3 WaitAnnounce, 4 SendYes1, 5 WaitVersion, ...
    device->at(2, "ZQ-8 \r\n").at(3, "ZQ-8\r\n").at(5, "ZQ-8 v3.1\r\n");
    // Each entry gives the step after one tick and the cumulative output at that point.
    struct Expect {
        ProtocolStep stepAfter;
        Text writtenAfter;
    };
    // On tick 2, "ZQ-8 " with a trailing blank is not the announcement.
    const std::vector<Expect> steps = {
        {ProtocolStep::WaitAnnounce, ""}, {ProtocolStep::WaitAnnounce, ""}, {ProtocolStep::SendYes1, ""},
        {ProtocolStep::WaitVersion, "Y"}, {ProtocolStep::SendYes2, "Y"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        rig.step();
        EXPECT_EQ(rig.state.conversation.step, steps[i].stepAfter) << "tick " << i + 1;
        EXPECT_EQ(rig.written(), steps[i].writtenAfter) << "tick " << i + 1;
        // Every line that arrived was framed and consumed within its own tick, so no partial reply
        // is left behind.
        EXPECT_EQ(rig.state.reply.buffer, "");
    }
    EXPECT_TRUE(rig.state.conversation.versionKnown);
    // "ZQ-8 v3.1" goes through versionFromReply, which upper-cases it to "V3.1".
    EXPECT_EQ(rig.state.conversation.handsetVersion, "V3.1");

    // Replies land on odd ticks, and each send takes an even tick in between.
    device->at(7, "E or P?\r\n").at(9, "Erased\r\n").at(11, "E or P?\r\n").at(13, "*").at(15, "*\r\n");
    // ticks 6 to 16: Y, prompt, E, erased, Y, prompt, P, "*", L0, "*" CR LF, L1
    for (int i = 0; i < 11; ++i) rig.step();
    // Each command is a single letter, and image lines go out with their CR LF intact.
    EXPECT_EQ(rig.written(), "YYEYPL0\r\nL1\r\n");
    EXPECT_EQ(rig.state.conversation.linesSent, 2);
    // The dialogue ends in the same tick the last line is written, without waiting for a further
    // "*".
    EXPECT_EQ(rig.state.conversation.step, ProtocolStep::Ended);
    EXPECT_EQ(rig.state.conversation.ending, UploadEnding::AllLinesSent);
}

// Each wrong reply differs only by case, a trailing blank, a missing "?" or a doubled "*". Five of
// them leave the step unchanged and the buffer empty, and the sixth, exact reply advances.
TEST(UpgradeConversation, UnexpectedRepliesAreDiscardedInEveryWaitingStep) {
    struct Case {
        ProtocolStep waiting;
        Text wrong;
        Text right;
        ProtocolStep next;
    } const cases[] = {
        {ProtocolStep::WaitAnnounce, "zq-8", "ZQ-8", ProtocolStep::SendYes1},
        {ProtocolStep::WaitPrompt1, "e or p?", "E or P?", ProtocolStep::SendErase},
        {ProtocolStep::WaitErased, "Erased ", "Erased", ProtocolStep::SendYes3},
        {ProtocolStep::WaitPrompt2, "E or P", "E or P?", ProtocolStep::SendProgram},
        {ProtocolStep::WaitAck, "**", "*", ProtocolStep::SendLine},
        {ProtocolStep::WaitAck, "done", "Done", ProtocolStep::Ended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        auto device = std::make_shared<ScriptedDevice>();
        for (int t = 1; t <= 5; ++t) device->at(t, c.wrong + "\r\n");
        device->at(6, c.right + "\r\n");
        ConversationRig rig(device);
        // Setting the step directly starts the conversation mid-dialogue, with nothing earlier
        // exchanged.
        rig.state.conversation.step = c.waiting;
        for (int t = 1; t <= 5; ++t) {
            rig.step();
            EXPECT_EQ(rig.state.conversation.step, c.waiting);
            EXPECT_EQ(rig.state.reply.buffer, "");
        }
        rig.step();
        EXPECT_EQ(rig.state.conversation.step, c.next);
        // The matching tick only moves to the next step, whose own send happens on a later tick,
        // so nothing is written yet.
        EXPECT_EQ(rig.written(), "");
    }
}

// In WaitVersion, a line that is "ZQ-8" or one of its tails ("Q-8", "-8", "8", "") is skipped.
// Anything else is taken, including "ZQ-" and "zq-8".
TEST(UpgradeConversation, NoAnnouncementItsTailOrAnEmptyLineIsTakenAsTheVersion) {
    struct Case {
        Text line;
        bool skipped;
        Text version;  // when taken
    } const cases[] = {
        {"ZQ-8", true, ""},    {"Q-8", true, ""},
        {"-8", true, ""},      {"8", true, ""},
        {"", true, ""},        {"READY", false, "V"},
        {"ZQ-8 ", false, "V"}, {"ZQ-", false, "V"},
        {"zq-8", false, "V"},  {"ZQ-8 V1.05", false, "V1.05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        auto device = std::make_shared<ScriptedDevice>();
        // After a skipped line at tick 1, tick 2 brings nothing and tick 3 brings the real
        // version. That is why the skipped cases need two more steps.
        device->at(1, c.line + "\r\n").at(3, "ZQ-8 V2.1\r\n");
        ConversationRig rig(device);
        rig.state.conversation.step = ProtocolStep::WaitVersion;
        rig.step();
        EXPECT_EQ(rig.state.conversation.versionKnown, !c.skipped);
        if (!c.skipped) {
            EXPECT_EQ(rig.state.conversation.handsetVersion, c.version);
            continue;
        }
        rig.step();
        rig.step();
        EXPECT_TRUE(rig.state.conversation.versionKnown);
        EXPECT_EQ(rig.state.conversation.handsetVersion, "V2.1");
    }
}

// What the handset sent before a "Y" is thrown away in the tick of the "Y", whether the port still
// holds it or the assembler already took part of it: the step after the "Y" waits for a reply
// sent after it.
TEST(UpgradeConversation, EachYesStartsFromNothing) {
    // alreadyBuffered says how much of the stale reply already sits in the assembler. The rest
    // waits at the port.
    struct Case {
        ProtocolStep send;
        ProtocolStep waiting;
        Text stale;  // a reply the step after the "Y" would take
        std::size_t alreadyBuffered;
        Text fresh;
        ProtocolStep next;
    } const cases[] = {
        {ProtocolStep::SendYes1, ProtocolStep::WaitVersion, "ZQ-8 V0.9\r\n", 0, "ZQ-8 V1.5\r\n",
         ProtocolStep::SendYes2},
        {ProtocolStep::SendYes1, ProtocolStep::WaitVersion, "ZQ-8 V0.9\r\n", 4, "ZQ-8 V1.5\r\n",
         ProtocolStep::SendYes2},
        {ProtocolStep::SendYes2, ProtocolStep::WaitPrompt1, "E or P?\r\n", 0, "E or P?\r\n", ProtocolStep::SendErase},
        {ProtocolStep::SendYes2, ProtocolStep::WaitPrompt1, "E or P?\r\n", 5, "E or P?\r\n", ProtocolStep::SendErase},
        {ProtocolStep::SendYes3, ProtocolStep::WaitPrompt2, "E or P?\r\n", 0, "E or P?\r\n", ProtocolStep::SendProgram},
        {ProtocolStep::SendYes3, ProtocolStep::WaitPrompt2, "E or P?\r\n", 8, "E or P?\r\n", ProtocolStep::SendProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.send));
        SCOPED_TRACE(c.alreadyBuffered);
        auto device = std::make_shared<ScriptedDevice>();
        // For example, with 4 the buffer holds "ZQ-8" and " V0.9\r\n" reaches the port in tick 1.
        // Since the port tick runs before the conversation step, those bytes are waiting when the
        // "Y" goes out.
        device->at(1, c.stale.substr(c.alreadyBuffered)).at(6, c.fresh);
        ConversationRig rig(device);
        rig.state.reply.buffer = c.stale.substr(0, c.alreadyBuffered);
        rig.state.conversation.step = c.send;
        rig.step();
        EXPECT_EQ(rig.written(), "Y");
        EXPECT_EQ(rig.state.reply.buffer, "");
        // Both halves of the stale reply are gone: none of it is in the buffer and no bytes remain
        // at the port.
        EXPECT_EQ(rig.serial.bytesWaiting(rig.state.scan.channel), 0);
        for (int t = 2; t <= 5; ++t) {
            rig.step();
            EXPECT_EQ(rig.state.conversation.step, c.waiting) << "tick " << t;
        }
        rig.step();
        EXPECT_EQ(rig.state.conversation.step, c.next);
        if (c.waiting == ProtocolStep::WaitVersion) {
            // "V1.5" rather than "V0.9" shows the version came from the fresh reply.
            EXPECT_EQ(rig.state.conversation.handsetVersion, "V1.5");
        }
    }
}

// A port that cannot be asked for a second is gone; a line error, or a query that fails once,
// is not.
TEST(UpgradeConversation, APortThatKeepsFailingEndsTheUploadAfterASecond) {
    auto device = std::make_shared<ScriptedDevice>();
    ConversationRig rig(device);
    rig.useImage("L0\r\nL1\r\n");
    rig.state.conversation.step = ProtocolStep::WaitAck;
    // A line error alone, here over 100 ticks of waiting for an acknowledgement, must not end the
    // upload.
    rig.serial.lineErrorOn("COM1", 2);
    for (int t = 1; t <= 100; ++t) rig.step();
    EXPECT_EQ(rig.state.conversation.step, ProtocolStep::WaitAck);

    rig.serial.portDiesAt("COM1", rig.serial.tick() + 1);
    // diedAt is the time of the first step after the port dies, since each step advances the clock
    // by one period.
    const std::int64_t diedAt = rig.clock.nowInMs() + kTickPeriodInMs;
    std::int64_t endedAt = -1;
    for (int t = 1; t <= 200 && endedAt < 0; ++t) {
        rig.step();
        if (rig.state.conversation.step == ProtocolStep::Ended) endedAt = rig.clock.nowInMs();
    }
    EXPECT_EQ(rig.state.conversation.ending, UploadEnding::PortFailed);
    EXPECT_GE(endedAt - diedAt, kPortFailureLimitInMs);
    // The end comes no sooner than the failure limit and within two ticks after it.
    EXPECT_LT(endedAt - diedAt, kPortFailureLimitInMs + 2 * kTickPeriodInMs);
    EXPECT_EQ(rig.written(), "");
}

// The handset answers "Done" after its third line, so "D" and "E" are never written and linesSent
// stops at 3.
TEST(UpgradeConversation, DoneWhileLinesRemainEndsTheDialogue) {
    HandsetOptions options;
    options.doneAfterLine = 3;
    options.eraseDelayMs = 30;
    auto handset = std::make_shared<FakeHandset>(options);
    ConversationRig rig(handset);
    rig.useImage("A\r\nB\r\nC\r\nD\r\nE\r\n");
    for (int i = 0; i < 200; ++i) rig.step();
    EXPECT_EQ(rig.state.conversation.step, ProtocolStep::Ended);
    EXPECT_EQ(rig.state.conversation.linesSent, 3);
    EXPECT_EQ(rig.written(), "YYEYPA\r\nB\r\nC\r\n");
}

// Starting with linesSent at 1 checks that sending "P" resets it. Tick 1 writes "P", tick 2 takes
// the "*", and tick 3 writes "FIRST", not "SECOND".
TEST(UpgradeConversation, SendingProgramRestartsTheLineCount) {
    auto device = std::make_shared<ScriptedDevice>();
    ConversationRig rig(device);
    rig.useImage("FIRST\r\nSECOND\r\n");
    rig.state.conversation.step = ProtocolStep::SendProgram;
    rig.state.conversation.linesSent = 1;
    rig.step();
    device->at(2, "*");
    rig.step();
    rig.step();
    EXPECT_EQ(rig.written(), "PFIRST\r\n");
}

TEST(UpgradeConversation, UndefinedStepsDoNothing) {
    // These values match no named step. The cast in the loop forces the conversation into each
    // one.
    for (std::int32_t value : {13, 19, 21, -1}) {
        auto device = std::make_shared<ScriptedDevice>();
        device->at(1, "*");
        ConversationRig rig(device);
        rig.state.conversation.step = static_cast<ProtocolStep>(value);
        rig.step();
        EXPECT_EQ(static_cast<std::int32_t>(rig.state.conversation.step), value);
        EXPECT_EQ(rig.written(), "");
        // Not even polled: a poll would have framed the "*" and left the buffer as empty as this.
        EXPECT_EQ(rig.assembler.bytesTaken(), 0u);
        EXPECT_EQ(rig.serial.bytesWaiting(rig.state.scan.channel), 1);
    }
}

TEST(UpgradeConversation, TheWholeImageReachesTheHandsetOnceInOrder) {
    auto handset = std::make_shared<FakeHandset>();
    ConversationRig rig(handset);
    const Text image = loadFirmwareText();
    rig.useImage(image);
    ASSERT_EQ(rig.state.shared.lineCount, kImageLineCount);
    // Identification, then the controller would ask the user; the upload goes on from SendYes2.
    for (int i = 0; i < 100 && !rig.state.conversation.versionKnown; ++i) rig.step();
    ASSERT_EQ(rig.state.conversation.handsetVersion, "V1.05");
    for (int i = 0; i < 20000 && rig.state.conversation.linesSent < rig.state.shared.lineCount; ++i) rig.step();
    EXPECT_EQ(rig.state.conversation.linesSent, kImageLineCount);
    // The output is exactly the five command letters followed by the image verbatim, so every line
    // went out once and in order.
    EXPECT_EQ(rig.written(), "YYEYP" + image);
    EXPECT_EQ(handset->model().imageLines(), kImageLineCount);
    EXPECT_EQ(handset->model().badLines(), 0);
}

// Runs the whole program through RunRig, so the dialog's phases and controls can be checked as
// well as the wire.
TEST(UpgradeConversation, AFailedOrShortLineEndsTheUploadWithoutSuccess) {
    // Writes on the handset's port: "Y" 1, "Y" 2, "E" 3, "Y" 4, "P" 5, then line k is write 5 + k.
    const Text image = "L1\r\nL2\r\nL3\r\nL4\r\n";
    struct Case {
        const char* name;
        // failingWrite is the ordinal of the write that fails, and bytesOut is how many of its
        // bytes still get out. For example, write 7 is "L2\r\n", and 3 bytes out leaves "L2\r".
        std::int32_t failingWrite;
        std::size_t bytesOut;
        Text sent;  // everything the handset ever received
        std::int32_t linesSent;
        ProtocolStep stepAtEnd;
        UploadEnding ending;
    } const cases[] = {
        {"first line fails", 6, 0, "YYEYP", 0, ProtocolStep::Ended, UploadEnding::LineNotWhole},
        {"middle line fails", 7, 0, "YYEYPL1\r\n", 1, ProtocolStep::Ended, UploadEnding::LineNotWhole},
        {"last line fails", 9, 0, "YYEYPL1\r\nL2\r\nL3\r\n", 3, ProtocolStep::Ended, UploadEnding::LineNotWhole},
        {"middle line short", 7, 3, "YYEYPL1\r\nL2\r", 1, ProtocolStep::Ended, UploadEnding::LineNotWhole},
        {"last line short by its LF", 9, 3, "YYEYPL1\r\nL2\r\nL3\r\nL4\r", 3, ProtocolStep::Ended,
         UploadEnding::LineNotWhole},
        // A failed command is not looked at: its reply never comes, and the step waits for it.
        {"the erase command fails", 3, 0, "YY", 0, ProtocolStep::WaitErased, UploadEnding::None},
        {"the program command fails", 5, 0, "YYEY", 0, ProtocolStep::WaitAck, UploadEnding::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetOptions options;
        options.eraseDelayMs = 30;
        auto handset = std::make_shared<FakeHandset>(options);
        RunRig rig;
        rig.serial.addPort("COM1", PortAvailability::Present, handset);
        rig.serial.failWrite("COM1", c.failingWrite, c.bytesOut);
        rig.start();
        // The line table is replaced after start with the four-line image, so write ordinals map
        // to these lines.
        rig.state.shared.lines.reset();
        rig.state.shared.lineCount = countLines(image);
        splitIntoLineTable(image, rig.state.shared.lines);
        // The run waits up to 2000 ticks for the question, then answers Yes.
        ASSERT_TRUE(rig.tickUntil([&] { return rig.state.shared.phase == RunPhase::AwaitingAnswer; }, 2000));
        rig.dialog.command(YesButton);
        for (int i = 0; i < 500; ++i) rig.tick();

        EXPECT_EQ(rig.serial.written("COM1"), c.sent);
        EXPECT_EQ(rig.state.conversation.linesSent, c.linesSent);
        EXPECT_EQ(rig.state.conversation.step, c.stepAtEnd);
        EXPECT_EQ(rig.state.conversation.ending, c.ending);
        EXPECT_FALSE(rig.dialog.has(OkButton));  // no success screen
        // When a command fails, the run stays in Uploading with the progress bar at the lines
        // sent, which is zero here.
        if (c.ending == UploadEnding::None) {
            EXPECT_EQ(rig.state.shared.phase, RunPhase::Uploading);
            EXPECT_EQ(rig.dialog.control(UploadProgressBar).position, c.linesSent);
        } else {
            // When a line fails, the run stops, shows the status text and makes Exit the default
            // button, yet the dialog stays open.
            EXPECT_EQ(rig.state.shared.phase, RunPhase::Stopped);
            EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, " A line could not be sent to the handset.");
            EXPECT_EQ(rig.dialog.defaultButton(), ExitButton);
        }
        EXPECT_FALSE(rig.dialog.ended());
    }
}

}  // namespace
}  // namespace zorvak
