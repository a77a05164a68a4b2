// What each screen puts into the window, read back from the in-memory dialog.
#include <gtest/gtest.h>

#include <vector>

#include "tests/fakes/fake_main_dialog.h"
#include "ui/phase_screens.h"

namespace zorvak {
namespace {

struct ScreensRig {
    RunState state;
    FakeMainDialog dialog;
    PhaseScreens screens{state.shared, state.conversation, dialog};

    ScreensRig() {
        state.shared.dialogWidth = 500;
        state.shared.dialogHeight = 240;
        state.shared.dialogWindow = dialog.createDialog("caption", 0, 0, 500, 240, 0, 0);
    }
    const FakeMainDialog::Control& control(std::int32_t id) const { return dialog.control(id); }
};

TEST(PhaseScreens, PercentText) {
    const struct {
        std::int32_t sent, count;
        const char* text;
    } cases[] = {
        {0, 5283, " 0%"}, {2642, 5283, " 50%"}, {5282, 5283, " 99%"}, {0, 3, " 0%"},
        {1, 3, " 33%"},   {2, 3, " 66%"},       {57, 100, " 57%"},    {1, 1000, " 0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(percentText(c.sent, c.count), c.text) << c.sent << "/" << c.count;
}

// Two ports are named, and the rest counted (of other windows' and other users' ports, one); other
// programs' ports are told before other windows', and other windows' before other users'.
TEST(PhaseScreens, PortsInUseText) {
    const struct {
        std::vector<std::int32_t> byPrograms, byWindows, byOtherUsers;
        const char* text;
    } cases[] = {
        {{}, {}, {}, ""},
        {{4}, {}, {}, "COM4 is in use by another program."},
        {{4, 6}, {}, {}, "COM4 and COM6 are in use by other programs."},
        {{4, 6, 9, 30}, {}, {}, "COM4, COM6 and 2 more are in use by other programs."},
        {{49, 57, 60}, {}, {}, "COM49, COM57 and 1 more are in use by other programs."},
        {{}, {4}, {}, "COM4 is in use by another window of this program."},
        {{}, {4, 12}, {}, "COM4 and COM12 are in use by other windows of this program."},
        {{}, {4, 6, 9}, {}, "COM4 and 2 more are in use by other windows of this program."},
        {{6}, {4}, {}, "COM6 is in use by another program."},
        {{6, 255}, {4, 5, 7}, {}, "COM6 and COM255 are in use by other programs."},
        {{}, {}, {4}, "COM4 is in use by this program for another user."},
        {{}, {}, {4, 6}, "COM4 and COM6 are in use by this program for other users."},
        {{}, {}, {4, 6, 9}, "COM4 and 2 more are in use by this program for other users."},
        {{}, {}, {255, 1, 2, 3}, "COM255 and 3 more are in use by this program for other users."},
        {{6}, {}, {4}, "COM6 is in use by another program."},
        {{}, {7, 8}, {4}, "COM7 and COM8 are in use by other windows of this program."},
        {{9}, {7}, {4, 5}, "COM9 is in use by another program."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portsInUseText(PortsInUse{c.byPrograms, c.byWindows, c.byOtherUsers}), c.text);
}

// The searching line: each kind alone, with its plurals, then the first of several that hold.
TEST(PhaseScreens, SearchLineText) {
    const AdapterTrouble none, code28{true, false, 28}, code10{true, false, 10}, disabled{true, true, 22};
    const PortsInUse noneInUse;
    const PortsInUse held{{4}, {}, {}};
    const PortsInUse claimed{{}, {4, 12}, {}};
    const struct {
        const char* name;
        SearchSight sight;
        const char* text;
    } cases[] = {
        {"nothing seen yet", {noneInUse, none, {}, false, {}}, ""},
        {"in use", {held, none, {}, false, {4}}, "COM4 is in use by another program."},
        {"claimed by other windows",
         {claimed, none, {}, false, {4, 12}},
         "COM4 and COM12 are in use by other windows of this program."},
        {"no working driver",
         {noneInUse, code28, {}, false, {}},
         "A USB serial adapter has no working driver (Device Manager code 28)."},
        {"the adapter's own code",
         {noneInUse, code10, {}, false, {}},
         "A USB serial adapter has no working driver (Device Manager code 10)."},
        {"disabled", {noneInUse, disabled, {}, false, {}}, "A USB serial adapter is disabled in Device Manager."},
        {"one talker", {noneInUse, none, {1}, false, {1, 7}}, "COM1 sends data, but not Zorvak-8's announcement."},
        {"two talkers",
         {noneInUse, none, {1, 3}, false, {1, 3, 7}},
         "COM1 and COM3 send data, but not Zorvak-8's announcement."},
        {"three talkers",
         {noneInUse, none, {1, 3, 200}, false, {1, 3, 200}},
         "COM1 and 2 more send data, but not Zorvak-8's announcement."},
        {"no port", {noneInUse, none, {}, true, {}}, "No serial port on this PC. Plug in the cable's adapter."},
        {"one port", {noneInUse, none, {}, false, {7}}, "Serial ports on this PC: COM7."},
        {"two ports", {noneInUse, none, {}, false, {1, 7}}, "Serial ports on this PC: COM1 and COM7."},
        {"four ports", {noneInUse, none, {}, false, {1, 3, 7, 60}}, "Serial ports on this PC: COM1, COM3 and 2 more."},
        {"a driver problem and a port in use", {held, code28, {}, false, {4}}, "COM4 is in use by another program."},
        {"a talker and a port in use", {held, none, {1}, false, {1, 4}}, "COM4 is in use by another program."},
        {"a talker and a driver problem",
         {noneInUse, disabled, {1}, false, {1}},
         "A USB serial adapter is disabled in Device Manager."},
        {"no port and a driver problem",
         {noneInUse, code28, {}, true, {}},
         "A USB serial adapter has no working driver (Device Manager code 28)."},
        {"a talker among the ports",
         {noneInUse, none, {3}, false, {1, 3}},
         "COM3 sends data, but not Zorvak-8's announcement."},
    };
    for (const auto& c : cases) EXPECT_EQ(searchLineText(c.sight), c.text) << c.name;
}

// Where each control sits and how it looks is pinned by the 96-DPI reference screens under Wine;
// here, which controls each screen leaves, their texts and the default button.
TEST(PhaseScreens, InitialScreenControls) {
    ScreensRig rig;
    rig.screens.initialScreen();
    EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{103, 104, 105, 107, 110, 115}));

    const auto& exit = rig.control(ExitButton);
    EXPECT_EQ(exit.kind, ControlKind::Button);
    EXPECT_EQ(exit.text, "Exit");

    const auto& bar = rig.control(ScanProgressBar);
    EXPECT_EQ(bar.kind, ControlKind::ProgressBar);
    EXPECT_EQ(bar.rangeLow, 0);
    EXPECT_EQ(bar.rangeHigh, 50);
    EXPECT_EQ(bar.position, 1);

    EXPECT_EQ(rig.control(MessageLine1).text, "Connect Zorvak-8 to a Serial Port");
    EXPECT_EQ(rig.control(MessageLine2).text, "");
    EXPECT_EQ(rig.control(PowerUpLabel).text, "Power-up Zorvak-8 while holding the RUN button");
    EXPECT_EQ(rig.control(SearchingLabel).text, "Searching for Zorvak-8...");
    EXPECT_EQ(rig.dialog.defaultButton(), ExitButton);
}

TEST(PhaseScreens, QuestionScreenLeavesExactlyTheQuestion) {
    ScreensRig rig;
    rig.screens.initialScreen();
    rig.state.conversation.handsetVersion = "V1.05";
    rig.screens.questionScreen();
    EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{103, 104, 111, 112}));
    EXPECT_EQ(rig.control(MessageLine1).text, " Would you like to upgrade V1.05");
    EXPECT_EQ(rig.control(MessageLine2).text, " to version V2.007?");
    EXPECT_EQ(rig.control(YesButton).text, "Yes");
    EXPECT_EQ(rig.control(NoButton).text, "No");
    EXPECT_EQ(rig.dialog.defaultButton(), NoButton);

    ScreensRig empty;
    empty.screens.initialScreen();
    empty.screens.questionScreen();
    EXPECT_EQ(empty.control(MessageLine1).text, " Would you like to upgrade ");
}

// Only the very text the question shows counts as the same version: versions have no order, and a
// lower-case or longer text is another version.
TEST(PhaseScreens, QuestionSaysWhenTheVersionIsTheSame) {
    const struct {
        const char* handset;
        bool same;
    } cases[] = {
        {"V2.007", true},   {"V2.006", false}, {"V2.0070", false}, {"V2.07", false},
        {"V2.007 ", false}, {"v2.007", false}, {"V", false},       {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handset);
        ScreensRig rig;
        rig.screens.initialScreen();
        rig.state.conversation.handsetVersion = c.handset;
        rig.screens.questionScreen();
        ASSERT_EQ(rig.dialog.has(SameVersionLabel), c.same);
        EXPECT_EQ(rig.dialog.defaultButton(), NoButton);
        if (c.same) {
            EXPECT_EQ(rig.control(SameVersionLabel).text, " The handset already has this version.");
            EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{103, 104, 111, 112, 119}));
        }
        // Yes upgrades it all the same, and the upload has no room for the line.
        rig.state.shared.lineCount = 5283;
        rig.screens.uploadScreen();
        EXPECT_FALSE(rig.dialog.has(SameVersionLabel));
    }
}

TEST(PhaseScreens, UploadProgressAndSuccess) {
    ScreensRig rig;
    rig.screens.initialScreen();
    rig.screens.questionScreen();
    rig.state.shared.lineCount = 5283;
    rig.screens.uploadScreen();
    EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{103, 104, 106, 108}));
    const auto& bar = rig.control(UploadProgressBar);
    EXPECT_EQ(bar.rangeHigh, 5283);
    EXPECT_EQ(bar.position, 0);
    EXPECT_EQ(rig.control(UploadStatusLabel).text, "");
    // No button is left, so Enter must not reach the removed No button.
    EXPECT_EQ(rig.dialog.defaultButton(), kNoDefaultButton);

    rig.state.conversation.linesSent = 2642;
    rig.screens.progressUpdate();
    EXPECT_EQ(rig.control(UploadProgressBar).position, 2642);
    EXPECT_EQ(rig.control(UploadStatusLabel).text, " Uploading firmware ...  50%");

    rig.screens.successScreen();
    EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{103, 104, 113}));
    EXPECT_EQ(rig.control(MessageLine1).text, " Programming was successful");
    EXPECT_EQ(rig.control(MessageLine2).text, " Click OK to Exit");
    EXPECT_EQ(rig.dialog.defaultButton(), OkButton);
}

}  // namespace
}  // namespace zorvak
