// The simulated handset itself: a test double is only useful if it talks like the handset.
#include <gtest/gtest.h>

#include "tools/handset_model.h"

namespace zorvak {
namespace {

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
    HandsetModel handset(options);
    EXPECT_EQ(handset.poll(0), "ZQ-8\r\n");
    EXPECT_EQ(handset.poll(50), "");
    EXPECT_EQ(handset.poll(250), "ZQ-8\r\nZQ-8\r\n");  // at 100 and 200

    handset.receive("Y", 260);
    EXPECT_EQ(handset.poll(300), "ZQ-8 V1.05\r\n");  // no more announcements once answered
    handset.receive("Y", 310);
    EXPECT_EQ(handset.poll(320), "E or P?\r\n");
    handset.receive("E", 330);
    EXPECT_EQ(handset.poll(600), "");
    EXPECT_EQ(handset.poll(630), "Erased\r\n");
    handset.receive("Y", 640);
    EXPECT_EQ(handset.poll(640), "E or P?\r\n");
    handset.receive("P", 650);
    EXPECT_EQ(handset.poll(650), "*");
    EXPECT_TRUE(handset.programming());

    handset.receive(":00000001FF\r", 660);  // a line in two writes
    EXPECT_EQ(handset.poll(660), "");
    handset.receive("\n:0000000", 670);
    EXPECT_EQ(handset.poll(670), "*");
    handset.receive("1FE\r\n", 680);  // bad checksum: still acknowledged, but counted
    EXPECT_EQ(handset.poll(680), "*");
    EXPECT_EQ(handset.imageLines(), 2);
    EXPECT_EQ(handset.badLines(), 1);
    EXPECT_EQ(handset.lineLog(), (std::vector<std::string>{":00000001FF", ":00000001FE"}));
}

TEST(HandsetModel, Misbehaviours) {
    {
        HandsetOptions options;
        options.behaviour = HandsetBehaviour::Silent;
        HandsetModel handset(options);
        handset.receive("Y", 0);
        EXPECT_EQ(handset.poll(10000), "");
    }
    {
        HandsetOptions options;
        options.behaviour = HandsetBehaviour::LowerCase;
        EXPECT_EQ(HandsetModel(options).poll(0), "zq-8\r\n");
        options.behaviour = HandsetBehaviour::NoCarriageReturn;
        EXPECT_EQ(HandsetModel(options).poll(0), "ZQ-8\n");
        options.behaviour = HandsetBehaviour::Chatter;
        const std::string chatter = HandsetModel(options).poll(1000);
        EXPECT_FALSE(chatter.empty());
        EXPECT_EQ(chatter.find("ZQ-8"), std::string::npos);
    }
    {
        HandsetOptions options;
        options.doneAfterLine = 2;
        HandsetModel handset(options);
        handset.receive("YYP", 0);
        handset.poll(0);
        handset.receive(":00000001FF\r\n", 10);
        EXPECT_EQ(handset.poll(10), "*");
        handset.receive(":00000001FF\r\n", 20);
        EXPECT_EQ(handset.poll(20), "Done\r\n");
        handset.receive(":00000001FF\r\n", 30);
        EXPECT_EQ(handset.poll(30), "");
    }
    {
        HandsetOptions options;
        options.stopAfterCommand = 2;
        HandsetModel handset(options);
        handset.receive("Y", 0);
        EXPECT_EQ(handset.poll(0), "ZQ-8 V1.05\r\n");  // answered before the first announcement
        handset.receive("Y", 10);
        EXPECT_EQ(handset.poll(1000), "");
    }
}

}  // namespace
}  // namespace zorvak
