// The fakes held to the seams' written contracts in the corners where a fake can most easily part
// from the Win32 implementations (whose side tests/wine checks under Wine).
#include <gtest/gtest.h>

#include "tests/fakes/fake_main_dialog.h"
#include "tests/fakes/fake_serial_channel.h"

namespace zorvak {
namespace {

TEST(SerialChannelContract, ANumberBelowOneNeverOpens) {
    for (const std::int32_t channel : {0, -1}) {
        SCOPED_TRACE(channel);
        FakeSerialChannel serial;
        serial.addPort("COM1", PortAvailability::Present);
        serial.openPort(channel, "COM1");
        EXPECT_NE(serial.takeError(), 0);
        EXPECT_FALSE(serial.openPending(channel));
        EXPECT_FALSE(serial.isOpen("COM1"));
        EXPECT_EQ(serial.openChannels(), 0u);
        // The port itself is untouched: it opens under a number the channel gives out.
        const std::int32_t next = serial.nextFreeChannel();
        EXPECT_GE(next, 1);
        serial.openPort(next, "COM1");
        EXPECT_EQ(serial.takeError(), 0);
        EXPECT_TRUE(serial.isOpen("COM1"));
    }
}

TEST(SerialChannelContract, AListThatCannotBeReadLeavesNoNamesAndAnError) {
    FakeSerialChannel serial;
    serial.listPorts({"COM57", "COM3"});
    std::vector<Text> names = {"left over"};
    EXPECT_TRUE(serial.listPresentPorts(names));
    EXPECT_EQ(names, (std::vector<Text>{"COM57", "COM3"}));
    EXPECT_EQ(serial.takeError(), 0);
    serial.listUnreadable(true);
    EXPECT_FALSE(serial.listPresentPorts(names));
    EXPECT_TRUE(names.empty());
    EXPECT_NE(serial.takeError(), 0);
}

TEST(MainDialogContract, EndingTheDialogTakesItsTimerWithTheWindow) {
    FakeMainDialog dialog;
    std::int32_t ticks = 0;
    const WindowHandle window = dialog.createDialog("", 0, 0, 500, 240, 0, 0);
    dialog.showModal(window, [&](WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t) {
        if (message == kMessageTimer) ++ticks;
        return std::intptr_t{0};
    });
    EXPECT_EQ(dialog.startTimer(window, 1, 15), 1);
    dialog.tick();
    EXPECT_EQ(ticks, 1);

    dialog.endDialog(window, 0);
    EXPECT_FALSE(dialog.timerRunning());
    dialog.tick();
    EXPECT_EQ(ticks, 1);
    // A destroyed window takes no timer.
    EXPECT_EQ(dialog.startTimer(window, 1, 15), 0);
    EXPECT_FALSE(dialog.timerRunning());
}

TEST(MainDialogContract, ShowingNoWindowCallsNothing) {
    FakeMainDialog dialog;
    bool called = false;
    dialog.showModal(nullptr, [&](WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
        called = true;
        return std::intptr_t{0};
    });
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace zorvak
