// Program start against the fake dialog: the run state it fills and the window it builds, in order.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "image_facts.h"
#include "tests/fakes/fake_main_dialog.h"

namespace zorvak {
namespace {

TEST(StartUp, FillsTheRunStateBuildsTheWindowAndShowsIt) {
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
    EXPECT_EQ(state.shared.dialogWindow, FakeMainDialog::window());

    // The handler saw the initialisation first, with the image already in place.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), kMessageInitDialog);
    EXPECT_EQ(lineCountAtInit, kImageLineCount);

    // Built whole before it is shown; how it looks is pinned by the 96-DPI reference screens.
    EXPECT_EQ(dialog.calls().back(), "showModal");
    EXPECT_EQ(dialog.controlIds(), (std::vector<std::int32_t>{101, 180}));
    EXPECT_EQ(dialog.caption(), " Veltrane     Phone 555-0142");
    EXPECT_EQ(dialog.icon(), "#201");
    EXPECT_EQ(dialog.control(LogoImage).kind, ControlKind::Image);
    EXPECT_EQ(dialog.control(LogoImage).text, "#202");
    EXPECT_EQ(dialog.control(TitleLabel).text, "V e l t r a n e");
}

}  // namespace
}  // namespace zorvak
