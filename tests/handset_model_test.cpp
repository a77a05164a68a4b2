// The simulated handset itself: a test double is only useful if it talks like the handset.
#include "tools/handset_model.h"

#include <gtest/gtest.h>

namespace zorvak {
namespace {

constexpr std::int64_t ms(std::int64_t milliseconds) { return milliseconds * kMicrosecondsPerMillisecond; }

TEST(HandsetModel, RecognisesIntelHexRecords) {
    const std::pair<const char*, bool> cases[] = {
        {":00000001FF", true},
        {":020000040000FA", true},
        {":0400000001020304F2", true},
        {":0400000001020304f2", true},
        {":0400000001020304F3", false},  // checksum
        {":0500000001020304F2", false},  // length byte
        {"00000001FF", false},           // no colon
        {":00000001F", false},           // odd digit count
        {":0000G001FF", false},          // not a digit
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidHexRecord(c.first), c.second) << c.first;
}

TEST(HandsetModel, WholeDialogue) {
    HandsetOptions options;
    options.eraseDelayMs = 300;
    options.programDelayMs = 4;
    HandsetModel handset(options);
    EXPECT_EQ(handset.poll(0), "ZQ-8\r\n");
    EXPECT_EQ(handset.poll(ms(50)), "");
    EXPECT_EQ(handset.poll(ms(250)), "ZQ-8\r\nZQ-8\r\n");  // at 100 and 200

    handset.receive("Y", ms(260));
    EXPECT_EQ(handset.poll(ms(300)), "ZQ-8 V1.05\r\n");  // no more announcements once answered
    handset.receive("Y", ms(310));
    EXPECT_EQ(handset.poll(ms(320)), "E or P?\r\n");
    handset.receive("E", ms(330));
    EXPECT_EQ(handset.poll(ms(600)), "");
    EXPECT_EQ(handset.poll(ms(630)), "Erased\r\n");
    handset.receive("Y", ms(640));
    EXPECT_EQ(handset.poll(ms(640)), "E or P?\r\n");
    handset.receive("P", ms(650));
    EXPECT_EQ(handset.poll(ms(650)), "*");  // nothing to program yet
    EXPECT_TRUE(handset.programming());
    EXPECT_EQ(handset.commands(), "YYEYP");

    handset.receive(":00000001FF\r", ms(660));  // a line in two writes
    EXPECT_EQ(handset.poll(ms(660)), "");
    handset.receive("\n:0000000", ms(670));
    EXPECT_EQ(handset.nextDueUs(), ms(674));
    EXPECT_EQ(handset.poll(ms(674) - 1), "");  // still programming the line
    EXPECT_EQ(handset.poll(ms(674)), "*");
    handset.receive("1FE\r\n", ms(680));  // bad checksum: still acknowledged, but counted
    EXPECT_EQ(handset.poll(ms(684)), "*");
    EXPECT_EQ(handset.imageLines(), 2);
    EXPECT_EQ(handset.badLines(), 1);
    EXPECT_EQ(handset.lineLog(), (std::vector<std::string>{":00000001FF", ":00000001FE"}));
    EXPECT_EQ(handset.lineWrittenTimesUs(), (std::vector<std::int64_t>{ms(660), ms(670)}));
    EXPECT_EQ(handset.lineTimesUs(), (std::vector<std::int64_t>{ms(670), ms(680)}));
}

// The handset whose window was closed at the question announces again once powered up, from then
// on and not for the time it sat identified; a reply it had not yet sent is dropped.
TEST(HandsetModel, PoweredUpAgainAnnouncesAgain) {
    HandsetModel handset(HandsetOptions{});
    EXPECT_EQ(handset.poll(0), "ZQ-8\r\n");
    handset.receive("Y", ms(10));
    EXPECT_EQ(handset.poll(ms(10)), "ZQ-8 V1.05\r\n");
    EXPECT_EQ(handset.poll(ms(5000)), "");  // identified: no announcement
    handset.receive("Y", ms(5010));         // its "E or P?" never leaves
    handset.powerUp(ms(6000));
    EXPECT_EQ(handset.poll(ms(6000)), "ZQ-8\r\n");
    EXPECT_EQ(handset.poll(ms(6150)), "ZQ-8\r\n");
    handset.receive("Y", ms(6160));
    EXPECT_EQ(handset.poll(ms(6160)), "ZQ-8 V1.05\r\n");
    EXPECT_EQ(handset.commands(), "YYY");
}

// A handset that is off says nothing, whatever it is sent, until it is powered up.
TEST(HandsetModel, AHandsetOffSaysNothingUntilPoweredUp) {
    HandsetOptions options;
    options.behaviour = HandsetBehaviour::Off;
    HandsetModel handset(options);
    EXPECT_EQ(handset.poll(0), "");
    handset.receive("Y", ms(10));
    EXPECT_EQ(handset.poll(ms(5000)), "");
    handset.powerUp(ms(6000));
    EXPECT_EQ(handset.poll(ms(6000)), "ZQ-8\r\n");
    handset.receive("Y", ms(6010));
    EXPECT_EQ(handset.poll(ms(6010)), "ZQ-8 V1.05\r\n");
}

// When each command byte reaches the handset, for writes made at given moments.
TEST(HandsetModel, LineRateDeliversBytesAsTheWireCarriesThem) {
    struct Write {
        std::int64_t atUs;
        const char* bytes;
    };
    struct Case {
        const char* name;
        std::int64_t baud;
        std::vector<Write> writes;
        std::vector<std::int64_t> arrivalsUs;
    };
    // At 57,600 baud a byte takes 10 / 57,600 s, 173.6 microseconds.
    const Case cases[] = {
        {"a pty: everything at once", 0, {{0, "YY"}, {100, "E"}}, {0, 0, 100}},
        {"one write, byte by byte", 57600, {{1000, "YYE"}}, {1000, 1173, 1347}},
        {"a later write queues behind an earlier one", 57600, {{0, "YY"}, {100, "E"}}, {0, 173, 347}},
        {"an idle line carries a write at once", 57600, {{0, "Y"}, {5000, "YE"}}, {0, 5000, 5173}},
        {"a slower line", 9600, {{0, "YYE"}}, {0, 1041, 2083}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetOptions options;
        options.lineRateBaud = c.baud;
        HandsetModel handset(options);
        for (const Write& w : c.writes) handset.receive(w.bytes, w.atUs);
        // Polled at every moment something falls due, as the simulator does.
        for (std::int64_t due = handset.nextDueUs(); due >= 0 && due < ms(100); due = handset.nextDueUs()) {
            handset.poll(due);
        }
        EXPECT_EQ(handset.commands(), "YYE");
        EXPECT_EQ(handset.commandTimesUs(), c.arrivalsUs);
    }
}

TEST(HandsetModel, LineRateDelaysEachLineByItsWireTimeAndItsProgramming) {
    HandsetOptions options;
    options.lineRateBaud = 57600;
    options.programDelayMs = 3;
    HandsetModel handset(options);
    handset.receive("YYEYP", 0);
    handset.poll(ms(600));
    ASSERT_TRUE(handset.programming());

    // A full record of 64 bytes, 141 bytes with its CR LF: the last arrives 140 byte times later.
    const std::string record = ":40000000" + std::string(128, '0') + "C0";
    ASSERT_TRUE(isValidHexRecord(record));
    const std::int64_t sentUs = ms(1000);
    const std::int64_t lastByteUs = sentUs + 140 * 10 * kMicrosecondsPerSecond / 57600;
    handset.receive(record + "\r\n", sentUs);
    EXPECT_EQ(handset.poll(lastByteUs - 1), "");
    EXPECT_EQ(handset.imageLines(), 0);
    EXPECT_EQ(handset.poll(lastByteUs), "");
    EXPECT_EQ(handset.imageLines(), 1);
    EXPECT_EQ(handset.nextDueUs(), lastByteUs + ms(3));
    EXPECT_EQ(handset.poll(lastByteUs + ms(3)), "*");
    EXPECT_EQ(handset.lineWrittenTimesUs(), std::vector<std::int64_t>{sentUs});
    EXPECT_EQ(handset.lineTimesUs(), std::vector<std::int64_t>{lastByteUs});
    EXPECT_EQ(handset.badLines(), 0);
}

TEST(HandsetModel, Misbehaviours) {
    {
        HandsetOptions options;
        options.behaviour = HandsetBehaviour::Silent;
        HandsetModel handset(options);
        handset.receive("Y", 0);
        EXPECT_EQ(handset.poll(ms(10000)), "");
    }
    {
        HandsetOptions options;
        options.behaviour = HandsetBehaviour::LowerCase;
        EXPECT_EQ(HandsetModel(options).poll(0), "zq-8\r\n");
        options.behaviour = HandsetBehaviour::NoCarriageReturn;
        EXPECT_EQ(HandsetModel(options).poll(0), "ZQ-8\n");
        options.behaviour = HandsetBehaviour::Chatter;
        const std::string chatter = HandsetModel(options).poll(ms(1000));
        EXPECT_FALSE(chatter.empty());
        EXPECT_EQ(chatter.find("ZQ-8"), std::string::npos);
    }
    {
        HandsetOptions options;
        options.doneAfterLine = 2;
        options.programDelayMs = 0;
        HandsetModel handset(options);
        handset.receive("YYP", 0);
        handset.poll(0);
        handset.receive(":00000001FF\r\n", ms(10));
        EXPECT_EQ(handset.poll(ms(10)), "*");
        handset.receive(":00000001FF\r\n", ms(20));
        EXPECT_EQ(handset.poll(ms(20)), "Done\r\n");
        handset.receive(":00000001FF\r\n", ms(30));
        EXPECT_EQ(handset.poll(ms(30)), "");
    }
    {
        // The acknowledgement of a held line waits for its release, however long; then on as before.
        HandsetOptions options;
        options.holdAtLines = {2};
        options.programDelayMs = 0;
        HandsetModel handset(options);
        handset.receive("YYP", 0);
        handset.poll(0);
        handset.receive(":00000001FF\r\n", ms(10));
        EXPECT_EQ(handset.poll(ms(10)), "*");
        handset.receive(":00000001FF\r\n", ms(20));
        EXPECT_EQ(handset.poll(ms(60000)), "");
        handset.releaseHold(ms(60000));
        EXPECT_EQ(handset.poll(ms(60000)), "*");
        handset.releaseHold(ms(60010));  // nothing held: nothing more
        EXPECT_EQ(handset.poll(ms(60010)), "");
        handset.receive(":00000001FF\r\n", ms(60020));
        EXPECT_EQ(handset.poll(ms(60020)), "*");
    }
    {
        // Every "*" alone; its CR LF goes out only with the next reply, the last line's "Done" too.
        HandsetOptions options;
        options.ackLineEndWithNext = true;
        options.doneAfterLine = 3;
        options.programDelayMs = 0;
        HandsetModel handset(options);
        handset.receive("YYP", 0);
        const std::string beforeTheLines = handset.poll(0);
        const std::string promptThenStar = "E or P?\r\n*";
        ASSERT_GE(beforeTheLines.size(), promptThenStar.size());
        EXPECT_EQ(beforeTheLines.substr(beforeTheLines.size() - promptThenStar.size()), promptThenStar);
        handset.receive(":00000001FF\r\n", ms(10));
        EXPECT_EQ(handset.poll(ms(10)), "\r\n*");
        handset.receive(":00000001FF\r\n", ms(20));
        EXPECT_EQ(handset.poll(ms(20)), "\r\n*");
        handset.receive(":00000001FF\r\n", ms(30));
        EXPECT_EQ(handset.poll(ms(30)), "\r\nDone\r\n");
    }
    {
        HandsetOptions options;
        options.stopAfterCommand = 2;
        HandsetModel handset(options);
        handset.receive("Y", 0);
        EXPECT_EQ(handset.poll(0), "ZQ-8 V1.05\r\n");  // answered before the first announcement
        handset.receive("Y", ms(10));
        EXPECT_EQ(handset.poll(ms(1000)), "");
    }
}

// A flood must end as a line the program reads on its own before "Erased", however far behind the
// program's reads (and so the simulator's writes) fall; glued, "Erased" would never be seen.
TEST(HandsetModel, TheReplyAfterAFloodWaitsForItsQuietMoment) {
    HandsetOptions options;
    options.garbageWhileErasing = 10000;
    options.eraseDelayMs = 0;
    HandsetModel handset(options);
    handset.receive("YY", 0);
    handset.poll(0);
    handset.receive("E", 0);
    // The line is busy with earlier bytes: nothing new is handed out, even long after it fell due.
    EXPECT_EQ(handset.poll(ms(5000), false), "");
    const std::string flood = handset.poll(ms(5000));
    ASSERT_EQ(flood.size(), 10002u);
    EXPECT_EQ(flood.substr(flood.size() - 2), "\r\n");
    EXPECT_EQ(flood.find("Erased"), std::string::npos);
    EXPECT_EQ(handset.poll(ms(5999)), "");
    EXPECT_EQ(handset.nextDueUs(), ms(6000));
    EXPECT_EQ(handset.poll(ms(6000)), "Erased\r\n");
}

}  // namespace
}  // namespace zorvak
