// The fakes held to the seams' written contracts in the corners where a fake can most easily part
// from the Win32 implementations (whose side tests/wine checks under Wine), and the serial seam's
// portable reading of Windows error numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The found mark, as the Win32 channel's own under Wine: only on an open number, once, held with the
// claim and let go with it; another window meets it as a claim to name, and the claim without it
// as one only listened to.
TEST(SerialChannelContract, TheFoundMarkGoesWithTheClaim) {
    FakeSerialChannel serial;
    FakeSerialChannel other;
    other.shareClaimsWith(serial);
    serial.addPort("COM4", PortAvailability::Present);
    other.addPort("COM4", PortAvailability::Present);
    const std::int32_t channel = serial.nextFreeChannel();
    serial.markFound(channel);
    EXPECT_EQ(serial.takeError(), NoOpenChannel);
    serial.openPort(channel, "COM4");
    ASSERT_EQ(serial.takeError(), 0);
    EXPECT_FALSE(serial.foundHeld("COM4"));
    const auto refusedBy = [&other] {
        other.openPort(other.nextFreeChannel(), "COM4");
        other.takeError();
        return other.lastFailure().error;
    };
    EXPECT_EQ(refusedBy(), PortListenedTo);
    serial.markFound(channel);
    serial.markFound(channel);
    EXPECT_EQ(serial.takeError(), 0);
    EXPECT_EQ(serial.lastFailure().error, 0);
    EXPECT_TRUE(serial.foundHeld("COM4"));
    EXPECT_EQ(refusedBy(), PortClaimed);
    serial.closePort(channel);
    EXPECT_FALSE(serial.foundHeld("COM4"));
    std::vector<std::string> log;
    for (const auto& event : serial.claimLog()) log.push_back(event.what);
    EXPECT_EQ(log, (std::vector<std::string>{"claim", "found", "let-go"}));
    other.openPort(other.nextFreeChannel(), "COM4");
    EXPECT_EQ(other.takeError(), 0);
    EXPECT_TRUE(other.isOpen("COM4"));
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

TEST(SerialErrorCategoryOf, TellsFailuresApartByTheirWindowsNumberAndCall) {
    using C = SerialErrorCategory;
    const struct {
        std::int32_t error;
        std::uint32_t systemError;
        SerialErrorCategory category;
    } cases[] = {
        {0, 0, C::None},
        {0, kSystemErrorFileNotFound, C::None},
        // Opens: absent, held by another program (an exclusive device answers access denied).
        {OpenFailed, kSystemErrorFileNotFound, C::Absent},
        {OpenFailed, kSystemErrorPathNotFound, C::Absent},
        {OpenFailed, kSystemErrorAccessDenied, C::InUse},
        {OpenFailed, kSystemErrorSharingViolation, C::InUse},
        {OpenFailed, kSystemErrorBusy, C::InUse},
        {OpenFailed, kSystemErrorGeneralFailure, C::Gone},
        {OpenFailed, 0, C::Other},  // a number the channel refused itself
        {OpenFailed, 8, C::Other},  // out of memory: nothing a technician acts on
        {PortBusy, 0, C::InUse},
        // Another window's claim: held, or made by a window this user may not even open.
        {PortClaimed, 0, C::ClaimedElsewhere},
        {PortClaimed, kSystemErrorAccessDenied, C::ClaimedElsewhere},
        // Told apart by the holder's own state, whatever the refused claim's error number.
        {PortClaimedForOtherUser, kSystemErrorAccessDenied, C::ClaimedForOtherUser},
        {PortListenedTo, 0, C::ListenedToElsewhere},
        {PortListenedTo, kSystemErrorAccessDenied, C::ListenedToElsewhere},
        // A port that was open and stops answering, however its driver says so.
        {QueryFailed, kSystemErrorAccessDenied, C::Gone},
        {QueryFailed, kSystemErrorFileNotFound, C::Gone},
        {ReadFailed, kSystemErrorInvalidHandle, C::Gone},
        {ReadFailed, kSystemErrorNotReady, C::Gone},
        {ReadFailed, kSystemErrorBadCommand, C::Gone},
        {WriteFailed, kSystemErrorGeneralFailure, C::Gone},
        {WriteFailed, kSystemErrorDeviceNotThere, C::Gone},
        {WriteFailed, kSystemErrorOperationAborted, C::Gone},
        {QueryFailed, kSystemErrorDeviceNotConnected, C::Gone},
        {QueryFailed, kSystemErrorDeviceRemoved, C::Gone},
        // Writes held back: a short write, or a driver that reports its time-out.
        {WriteFailed, 0, C::Timeout},
        {WriteFailed, kSystemErrorSemaphoreTimeout, C::Timeout},
        {WriteFailed, kSystemErrorTimeout, C::Timeout},
        {SettingFailed, kSystemErrorInvalidParameter, C::Refused},
        {SettingFailed, kSystemErrorNotSupported, C::Refused},
        {SettingFailed, kSystemErrorInvalidFunction, C::Refused},
        {SettingFailed, 0, C::Other},
        {LineError, 0, C::LineError},
        {NoOpenChannel, 0, C::Other},
        {ListUnreadable, kSystemErrorAccessDenied, C::Other},
        {ListUnreadable, kSystemErrorFileNotFound, C::Other},
        {ReadFailed, 0xFFFFFFFFu, C::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << c.error << ", system error " << c.systemError);
        EXPECT_EQ(static_cast<int>(serialErrorCategory(c.error, c.systemError)), static_cast<int>(c.category));
    }
}

TEST(SerialChannelContract, TheLastFailureKeepsItsReasonPastTakeErrorUntilAnOpen) {
    FakeSerialChannel serial;
    serial.addPort("COM1", PortAvailability::Absent);
    serial.addPort("COM2", PortAvailability::HeldElsewhere);
    serial.addPort("COM3", PortAvailability::Present);
    // The line of the step that failed is the caller's, through the trace.
    const auto expectFailure = [&](int line, std::int32_t error, SerialErrorCategory category,
                                   std::uint32_t systemError) {
        SCOPED_TRACE(testing::Message() << "step at line " << line);
        const SerialFailure failure = serial.lastFailure();
        EXPECT_EQ(failure.error, error);
        EXPECT_EQ(static_cast<int>(failure.category), static_cast<int>(category));
        EXPECT_EQ(failure.systemError, systemError);
    };
    expectFailure(__LINE__, 0, SerialErrorCategory::None, 0);

    serial.openPort(serial.nextFreeChannel(), "COM1");
    EXPECT_EQ(serial.takeError(), OpenFailed);
    expectFailure(__LINE__, OpenFailed, SerialErrorCategory::Absent, kSystemErrorFileNotFound);
    // Taken, the number is gone; the reason stays for whoever reports it later.
    EXPECT_EQ(serial.takeError(), 0);
    expectFailure(__LINE__, OpenFailed, SerialErrorCategory::Absent, kSystemErrorFileNotFound);

    // The next failure replaces it.
    serial.openPort(serial.nextFreeChannel(), "COM2");
    EXPECT_NE(serial.takeError(), 0);
    expectFailure(__LINE__, OpenFailed, SerialErrorCategory::InUse, kSystemErrorAccessDenied);

    // A successful open starts afresh.
    const std::int32_t channel = serial.nextFreeChannel();
    serial.openPort(channel, "COM3");
    EXPECT_EQ(serial.takeError(), 0);
    expectFailure(__LINE__, 0, SerialErrorCategory::None, 0);

    // Failures on the open port; a success between them leaves the last one in place.
    serial.lineErrorOn("COM3", serial.tick());
    EXPECT_EQ(serial.bytesWaiting(channel), 0);
    expectFailure(__LINE__, LineError, SerialErrorCategory::LineError, 0);
    EXPECT_EQ(serial.bytesWaiting(channel), 0);
    EXPECT_EQ(serial.takeError(), LineError);
    expectFailure(__LINE__, LineError, SerialErrorCategory::LineError, 0);
    serial.failWrite("COM3", 1, 1);
    serial.writeBytes(channel, "YY");
    expectFailure(__LINE__, WriteFailed, SerialErrorCategory::Timeout, 0);
    serial.portDiesAt("COM3", serial.tick());
    EXPECT_EQ(serial.bytesWaiting(channel), 0);
    expectFailure(__LINE__, QueryFailed, SerialErrorCategory::Gone, kSystemErrorGeneralFailure);
    EXPECT_TRUE(serial.readBytes(channel, 1).empty());
    expectFailure(__LINE__, ReadFailed, SerialErrorCategory::Gone, kSystemErrorGeneralFailure);
    serial.writeBytes(channel, "Y");
    expectFailure(__LINE__, WriteFailed, SerialErrorCategory::Gone, kSystemErrorGeneralFailure);
    // Closing the dead port is no open: the reason survives it, and the run's record can read it.
    serial.closePort(channel);
    expectFailure(__LINE__, WriteFailed, SerialErrorCategory::Gone, kSystemErrorGeneralFailure);
    serial.writeBytes(channel, "Y");
    expectFailure(__LINE__, NoOpenChannel, SerialErrorCategory::Other, 0);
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
