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

void expectRect(const FakeMainDialog::Control& c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    EXPECT_EQ(c.x, x) << c.id;
    EXPECT_EQ(c.y, y) << c.id;
    EXPECT_EQ(c.width, w) << c.id;
    EXPECT_EQ(c.height, h) << c.id;
}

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

TEST(PhaseScreens, InitialScreenControlsAndGeometry) {
    ScreensRig rig;
    rig.screens.initialScreen();
    EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{103, 104, 105, 107, 110, 115}));

    const auto& exit = rig.control(ExitButton);
    EXPECT_EQ(exit.kind, ControlKind::Button);
    EXPECT_EQ(exit.text, "Exit");
    // The default-button look, and a tab stop so the keyboard reaches it.
    EXPECT_EQ(exit.style, 0x10001u);
    expectRect(exit, 230, 200, 94, 24);

    const auto& bar = rig.control(ScanProgressBar);
    EXPECT_EQ(bar.kind, ControlKind::ProgressBar);
    EXPECT_EQ(bar.style, 0x50000001u);
    expectRect(bar, 200, 170, 150, 4);
    EXPECT_EQ(bar.rangeLow, 0);
    EXPECT_EQ(bar.rangeHigh, 50);
    EXPECT_EQ(bar.position, 1);

    EXPECT_EQ(rig.control(MessageLine1).text, "Connect Zorvak-8 to a Serial Port");
    EXPECT_EQ(rig.control(MessageLine2).text, "");
    EXPECT_EQ(rig.control(PowerUpLabel).text, "Power-up Zorvak-8 while holding the RUN button");
    EXPECT_EQ(rig.control(SearchingLabel).text, "Searching for Zorvak-8...");
    expectRect(rig.control(MessageLine1), 175, 50, 488, 18);
    expectRect(rig.control(MessageLine2), 175, 75, 488, 18);
    expectRect(rig.control(PowerUpLabel), 175, 75, 488, 18);
    expectRect(rig.control(SearchingLabel), 210, 140, 488, 18);
    for (std::int32_t id : {103, 104, 105, 115}) {
        // Wrapped like an edit control; no tab stop, so Tab goes straight to the buttons.
        EXPECT_EQ(rig.control(id).style, 0x2000u) << id;
        EXPECT_EQ(rig.control(id).extendedStyle, 0u) << id;
    }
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
    expectRect(rig.control(YesButton), 170, 200, 94, 24);
    expectRect(rig.control(NoButton), 280, 200, 94, 24);
    EXPECT_EQ(rig.control(YesButton).style, 0x10001u);
    EXPECT_EQ(rig.control(NoButton).style, 0x10001u);
    EXPECT_EQ(rig.dialog.defaultButton(), NoButton);

    ScreensRig empty;
    empty.screens.initialScreen();
    empty.screens.questionScreen();
    EXPECT_EQ(empty.control(MessageLine1).text, " Would you like to upgrade ");
}

TEST(PhaseScreens, UploadProgressAndSuccess) {
    ScreensRig rig;
    rig.screens.initialScreen();
    rig.screens.questionScreen();
    rig.state.shared.lineCount = 5283;
    rig.screens.uploadScreen();
    EXPECT_EQ(rig.dialog.controlIds(), (std::vector<std::int32_t>{103, 104, 106, 108}));
    const auto& bar = rig.control(UploadProgressBar);
    expectRect(bar, 50, 185, 400, 16);
    EXPECT_EQ(bar.style, 0x50000000u);
    EXPECT_EQ(bar.rangeHigh, 5283);
    EXPECT_EQ(bar.position, 0);
    EXPECT_EQ(rig.control(UploadStatusLabel).text, "");
    expectRect(rig.control(UploadStatusLabel), 140, 160, 488, 18);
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
    expectRect(rig.control(OkButton), 230, 200, 94, 24);
    EXPECT_EQ(rig.control(OkButton).style, 0x10001u);
    EXPECT_EQ(rig.dialog.defaultButton(), OkButton);
}

}  // namespace
}  // namespace zorvak
