// How a run ends short of success: a session end agreed to before the erase, and a port lost while
// the handset is identified or the question is up.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "image/image_lines.h"
#include "tests/fakes/claim_audit.h"
#include "tests/fakes/fake_handset.h"
#include "tests/fakes/run_rig.h"
#include "ui/fixed_window.h"

namespace zorvak {
namespace {

constexpr std::int32_t kTickLimit = 20000;
const Text kSessionNotice = " Waiting: Windows is ending the session.";
const Text kImage = ":0100000001FE\r\n:0100010002FC\r\n:0100020003FA\r\n";
const std::vector<std::string> kImageLines = {":0100000001FE", ":0100010002FC", ":0100020003FA"};

struct EndingRig : RunRig {
    std::shared_ptr<FakeHandset> handset;

    explicit EndingRig(HandsetOptions options = {}) : handset(std::make_shared<FakeHandset>(std::move(options))) {
        serial.addPort("COM1", PortAvailability::Present);
        serial.addPort("COM2", PortAvailability::Present, handset);
        start();
    }
    bool reach(RunPhase phase) {
        return tickUntil([&] { return state.shared.phase == phase; }, kTickLimit);
    }
    void useSmallImage() {
        state.shared.lines.reset();
        state.shared.lineCount = countLines(kImage);
        splitIntoLineTable(kImage, state.shared.lines);
    }
    bool eraseSent() const { return handset->model().commands().find('E') != std::string::npos; }
};

// Windows is told yes at some point before the "E"; the run goes as far as the step before it and
// holds there, saying why, until Windows says whether the session ends.
enum class QueryAt { Listening, Identifying, Question, UploadBeforeErase };

struct SessionCase {
    const char* name;
    QueryAt at;
};

const SessionCase kSessionCases[] = {
    {"while listening to another port", QueryAt::Listening},
    {"while identifying the handset", QueryAt::Identifying},
    {"on the question", QueryAt::Question},
    {"after Yes, before the erase", QueryAt::UploadBeforeErase},
};

// Up to the moment Windows decides: the query answered yes, Yes pressed, and no "E" however long the
// decision takes.
void holdUntilDecided(EndingRig& rig, const SessionCase& c) {
    switch (c.at) {
    case QueryAt::Listening:
        ASSERT_TRUE(rig.tickUntil([&] { return rig.serial.isOpen("COM1"); }, kTickLimit));
        break;
    case QueryAt::Identifying:
        ASSERT_TRUE(rig.reach(RunPhase::Identifying));
        break;
    case QueryAt::Question:
    case QueryAt::UploadBeforeErase:
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        break;
    }
    if (c.at == QueryAt::UploadBeforeErase) {
        rig.useSmallImage();
        rig.dialog.command(YesButton);
        // The first "Y" of the upload is out, the prompt not yet answered with the "E".
        ASSERT_TRUE(rig.tickUntil([&] { return rig.handset->model().commands() == "YY"; }, kTickLimit));
    }
    ASSERT_TRUE(rig.dialog.querySessionEnd(0));
    if (c.at != QueryAt::UploadBeforeErase) {
        ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
        rig.useSmallImage();
        rig.dialog.command(YesButton);
        ASSERT_EQ(rig.state.shared.phase, RunPhase::Uploading);
        EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, kSessionNotice);
    }
    // Windows shows its list of programs that ask to wait for as long as the user lets it.
    for (int i = 0; i < 2000; ++i) {
        rig.tick();
        ASSERT_FALSE(rig.eraseSent()) << "tick " << i;
    }
    EXPECT_EQ(rig.state.conversation.step, ProtocolStep::SendErase);
    EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, kSessionNotice);
    EXPECT_FALSE(rig.dialog.shutdownBlocked());
    EXPECT_TRUE(rig.dialog.questions().empty());
}

TEST(RunEndings, ASessionEndAgreedToBeforeTheEraseNeverLetsTheEraseStart) {
    for (const SessionCase& c : kSessionCases) {
        for (const bool ends : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ends ? ", then the session ends" : ", then the end is cancelled"));
            EndingRig rig;
            holdUntilDecided(rig, c);
            if (::testing::Test::HasFatalFailure()) return;
            if (ends) {
                rig.dialog.endSession(0);
                EXPECT_TRUE(rig.dialog.ended());
                EXPECT_FALSE(rig.eraseSent());
                EXPECT_EQ(rig.handset->model().commands(), "YY");
                EXPECT_FALSE(rig.serial.isOpen("COM2"));
                // Ended before the "E": closed, the handset as it was.
                ASSERT_EQ(rig.record.lines.size(), 1u);
                EXPECT_NE(rig.record.lines[0].find(",closed,0,3,"), Text::npos) << rig.record.lines[0];
                continue;
            }
            // Cancelled: the run goes on where it held, and the notice goes.
            rig.dialog.cancelSessionEnd();
            EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, "");
            ASSERT_TRUE(rig.reach(RunPhase::Finished));
            EXPECT_EQ(rig.handset->model().commands(), "YYEYP");
            EXPECT_EQ(rig.handset->model().lineLog(), kImageLines);
            EXPECT_EQ(rig.handset->model().badLines(), 0);
            ASSERT_EQ(rig.record.lines.size(), 1u);
            EXPECT_NE(rig.record.lines[0].find(",upgraded,3,3,"), Text::npos) << rig.record.lines[0];
        }
    }
}

// From the "E" on the answer is no, as it was, and nothing holds the upload.
TEST(RunEndings, OnceTheEraseIsOutASessionEndIsAskedToWaitAndTheUploadGoesOn) {
    EndingRig rig;
    ASSERT_TRUE(rig.reach(RunPhase::AwaitingAnswer));
    rig.useSmallImage();
    rig.dialog.command(YesButton);
    ASSERT_TRUE(rig.tickUntil([&] { return rig.eraseSent(); }, kTickLimit));
    EXPECT_FALSE(rig.dialog.querySessionEnd(0));
    EXPECT_FALSE(rig.state.shared.sessionEnding);
    ASSERT_TRUE(rig.reach(RunPhase::Finished));
    EXPECT_EQ(rig.handset->model().lineLog(), kImageLines);
}

// The port fails (an adapter pulled) after the handset was found and before Yes: the window says the
// upgrade did not start and lets the port and its claim go at once; no "E" ever left.
TEST(RunEndings, APortLostBeforeTheUploadEndsTheRunWithTheDidNotStartScreen) {
    struct Case {
        const char* name;
        RunPhase at;
    } const cases[] = {
        {"waiting for the version", RunPhase::Identifying},
        {"on the question", RunPhase::AwaitingAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetOptions options;
        // Waiting for the version: the handset goes silent after the "Y" that asks for it.
        if (c.at == RunPhase::Identifying) options.stopAfterCommand = 1;
        EndingRig rig(options);
        ClaimAudit audit;
        ASSERT_TRUE(rig.reach(c.at));
        for (int i = 0; i < 100; ++i) rig.tick();
        ASSERT_EQ(rig.state.shared.phase, c.at);
        rig.serial.portDiesAt("COM2", rig.serial.tick() + 1);
        ASSERT_TRUE(rig.reach(RunPhase::Stopped));

        EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{101, 103, 104, 106, 110, 116, 117, 180}));
        EXPECT_EQ(rig.dialog.control(MessageLine1).text, " The upgrade did not start.");
        EXPECT_EQ(rig.dialog.control(MessageLine2).text, " The handset was not changed.");
        EXPECT_EQ(rig.dialog.control(AdviceLine1).text, " Power it off, then on holding RUN,");
        EXPECT_EQ(rig.dialog.control(UploadStatusLabel).text, " The serial port stopped responding.");
        EXPECT_EQ(rig.dialog.control(UploadStatusLabel).x, 140);
        EXPECT_EQ(rig.dialog.defaultButton(), ExitButton);
        EXPECT_EQ(rig.dialog.control(ExitButton).x, 230);
        EXPECT_FALSE(rig.eraseSent());
        EXPECT_FALSE(rig.serial.isOpen("COM2"));
        EXPECT_FALSE(rig.serial.claimHeld("COM2"));
        EXPECT_EQ(audit.follow(rig.serial), "");
        EXPECT_EQ(rig.dialog.flashes(), 1);
        EXPECT_FALSE(rig.dialog.shutdownBlocked());
        EXPECT_EQ(rig.dialog.taskbarCalls(), 0);
        // A run that reached the question has its line, as not started; one that never asked has none.
        if (c.at == RunPhase::AwaitingAnswer) {
            ASSERT_EQ(rig.record.lines.size(), 1u);
            EXPECT_NE(rig.record.lines[0].find(",not-started,0,"), Text::npos) << rig.record.lines[0];
        } else {
            EXPECT_TRUE(rig.record.lines.empty());
        }
        // Nothing more happens; Exit (Enter) leaves, closing nothing twice.
        const std::size_t events = rig.serial.events().size();
        for (int i = 0; i < 200; ++i) rig.tick();
        EXPECT_EQ(rig.serial.events().size(), events);
        rig.dialog.pressEnter();
        EXPECT_TRUE(rig.dialog.ended());
        EXPECT_EQ(rig.serial.events().size(), events);
        EXPECT_EQ(rig.record.lines.size(), c.at == RunPhase::AwaitingAnswer ? 1u : 0u);
    }
}

// A version that does not come is told from 10 s, once a second, where the search's line was; a
// version that comes late takes the notice away with the searching screen.
TEST(RunEndings, AVersionLongInComingIsToldFromTenSeconds) {
    for (const bool comesLate : {false, true}) {
        SCOPED_TRACE(comesLate ? "the version comes after 13 s" : "the version never comes");
        HandsetOptions options;
        if (comesLate) {
            options.crossingAnnouncementMs = 13000;
        } else {
            options.stopAfterCommand = 1;
        }
        EndingRig rig(options);
        // Timed from the tick that found the handset.
        ASSERT_TRUE(rig.reach(RunPhase::Draining));
        const std::int64_t since = rig.clock.nowInMs();
        const auto notice = [&] {
            return rig.dialog.has(UploadStatusLabel) ? rig.dialog.control(UploadStatusLabel).text : Text("-");
        };
        std::int32_t texts = 0;
        Text shown = "-";
        while (rig.clock.nowInMs() - since < 15000) {
            rig.tick();
            if (rig.state.shared.phase != RunPhase::Identifying) break;
            const std::int64_t waited = rig.clock.nowInMs() - since;
            const Text wanted =
                waited < 10000 ? Text("-")
                               : " Waiting " + std::to_string(waited / 1000) + " s for the handset to give its version";
            ASSERT_EQ(notice(), wanted) << waited;
            if (notice() != shown) {
                shown = notice();
                ++texts;
            }
        }
        if (!comesLate) {
            EXPECT_EQ(texts, 6);  // 10 to 15 s, each once
            EXPECT_EQ(rig.dialog.control(UploadStatusLabel).style, kCentredLabelStyle);
            EXPECT_FALSE(rig.dialog.has(SearchLineLabel));
            EXPECT_EQ(std::count(rig.dialog.calls().begin(), rig.dialog.calls().end(), "setControlText 106"), 5);
            continue;
        }
        EXPECT_EQ(texts, 4);  // 10 to 13 s: the version comes 13 s after the "Y", sent a little after the find
        ASSERT_EQ(rig.state.shared.phase, RunPhase::AwaitingAnswer);
        EXPECT_FALSE(rig.dialog.has(UploadStatusLabel));
        EXPECT_EQ(rig.dialog.control(MessageLine1).text, " Would you like to upgrade V1.05");
    }
}

}  // namespace
}  // namespace zorvak
