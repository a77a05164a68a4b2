// Program start against the fake dialog: the run state it fills and the window it builds, in order.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "image_facts.h"
#include "tests/fakes/fake_main_dialog.h"

namespace zorvak {
namespace {

TEST(StartUp, FillsTheRunStateBuildsTheWindowInOrderAndShowsIt) {
    RunState state;
    FakeMainDialog dialog;
    std::vector<std::uint32_t> messages;
    std::int32_t lineCountAtInit = -1;
    const std::int32_t code = startUp(
        state, dialog, [&](WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            messages.push_back(message);
            lineCountAtInit = state.shared.lineCount;
            return 0;
        });
    EXPECT_EQ(code, 0);

    EXPECT_EQ(state.shared.lines.size(), 7001);
    EXPECT_EQ(state.shared.lineCount, kImageLineCount);
    EXPECT_EQ(state.shared.lines.entry(kImageLineCount), "");
    EXPECT_EQ(state.shared.dialogWidth, 500);
    EXPECT_EQ(state.shared.dialogHeight, 240);
    EXPECT_EQ(state.shared.phase, RunPhase::Scanning);
    EXPECT_EQ(state.conversation.step, ProtocolStep::Start);
    EXPECT_EQ(state.conversation.linesSent, 0);
    EXPECT_EQ(state.shared.signature, Text("ZQ-8\r\n"));
    EXPECT_EQ(state.shared.signature.size(), 6u);
    EXPECT_EQ(state.shared.dialogWindow, FakeMainDialog::window());

    // The handler saw the initialisation first, with the image already in place.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), kMessageInitDialog);
    EXPECT_EQ(lineCountAtInit, kImageLineCount);

    EXPECT_EQ(dialog.calls(),
              (std::vector<std::string>{"setDefaultFont", "createDialog", "setDialogIcon", "addControl 180",
                                        "createFont", "addControl 101", "setControlFont 101", "setControlColors 101",
                                        "setControlText 101", "showModal"}));
    EXPECT_EQ(dialog.caption(), " Veltrane     Phone 555-0142");
    EXPECT_EQ(dialog.style(), 0xC80800u);
    EXPECT_EQ(dialog.clientWidth(), 500);
    EXPECT_EQ(dialog.clientHeight(), 240);
    EXPECT_EQ(dialog.icon(), "#201");
    EXPECT_EQ(dialog.defaultFont().face, "Arial");
    EXPECT_EQ(dialog.defaultFont().pointSize, 10);
    EXPECT_TRUE(dialog.defaultFont().bold);
    ASSERT_EQ(dialog.fonts().size(), 1u);
    EXPECT_EQ(dialog.fonts()[0].face, "Arial");
    EXPECT_EQ(dialog.fonts()[0].pointSize, 12);
    EXPECT_TRUE(dialog.fonts()[0].bold);
    EXPECT_EQ(dialog.fonts()[0].charset, 0);

    const auto& logo = dialog.control(LogoImage);
    EXPECT_EQ(logo.kind, ControlKind::Image);
    EXPECT_EQ(logo.text, "#202");
    EXPECT_EQ(logo.x, 5);
    EXPECT_EQ(logo.y, 48);
    const auto& title = dialog.control(TitleLabel);
    EXPECT_EQ(title.text, "V e l t r a n e");
    EXPECT_EQ(title.font, state.shared.titleFont);
    EXPECT_FALSE(title.textColor.platformDefault);
    EXPECT_EQ(title.textColor.rgb.red, 0);
    EXPECT_EQ(title.textColor.rgb.green, 0);
    EXPECT_EQ(title.textColor.rgb.blue, 140);
}

}  // namespace
}  // namespace zorvak
