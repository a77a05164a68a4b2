// Which devices the census counts as a serial adapter without a working driver, and what it tells.
#include <gtest/gtest.h>

#include <vector>

#include "serial/device_census.h"

namespace zorvak {
namespace {

// The two problem codes the cases use besides kProblemDisabled; a code alone counts for nothing,
// as the case with a code but no problem flag shows.
constexpr std::uint32_t kCodeFailedToStart = 10;  // CM_PROB_FAILED_START
constexpr std::uint32_t kCodeNoDriver = 28;       // CM_PROB_FAILED_INSTALL

// Builds a USB device with a single hardware id. The default compatible ids name the
// vendor-specific class FF, so only the hardware id's vendor can make such a device count.
CensusDevice usb(const char* hardwareId, bool hasProblem, std::uint32_t code,
                 std::vector<Text> compatible = {"USB\\Class_FF&SubClass_00", "USB\\Class_FF"}) {
    // The fields in order: hardware ids, compatible ids, a flag that is true only in the Ports
    // cases, the problem flag and the problem code.
    return CensusDevice{{hardwareId}, std::move(compatible), false, hasProblem, code};
}

TEST(DeviceCensus, WhichDevicesCount) {
    // Compatible ids of a CDC ACM device, class 02 with subclass 02. A device with these counts
    // whatever its vendor, while class 02 with subclass 06 alone does not.
    const std::vector<Text> cdc = {"USB\\Class_02&SubClass_02&Prot_01", "USB\\Class_02&SubClass_02", "USB\\Class_02"};
    // Each row names itself, so a failing check can say which device was misjudged.
    const struct {
        const char* name;
        CensusDevice device;
        bool counts;
    } cases[] = {
        {"FTDI without its driver", usb("USB\\VID_0403&PID_6001&REV_0600", true, kCodeNoDriver), true},
        {"Prolific stopped", usb("USB\\VID_067B&PID_2303&REV_0300", true, kCodeFailedToStart), true},
        {"WCH without its driver", usb("USB\\VID_1A86&PID_7523&REV_0263", true, kCodeNoDriver), true},
        {"Silicon Labs without its driver", usb("USB\\VID_10C4&PID_EA60&REV_0100", true, kCodeNoDriver), true},
        {"a vendor id in lower case", usb("usb\\vid_0403&pid_6015", true, kCodeNoDriver), true},
        {"FTDI's port under its own bus", usb("FTDIBUS\\VID_0403+PID_6001+A50285BIA", true, kCodeNoDriver), true},
        {"a CDC ACM adapter", usb("USB\\VID_2341&PID_0043&REV_0001", true, kCodeFailedToStart, cdc), true},
        {"FTDI working", usb("USB\\VID_0403&PID_6001&REV_0600", false, 0), false},
        {"FTDI with a problem code but no problem flag", usb("USB\\VID_0403&PID_6001", false, kCodeNoDriver), false},
        {"another USB device with a problem", usb("USB\\VID_046D&PID_C52B&REV_1201", true, kCodeNoDriver), false},
        {"another USB device whose serial number holds a chip's id",
         usb("USB\\VID_046D&PID_C52B\\VID_0403", true, kCodeNoDriver), false},
        {"a CDC device that is not ACM",
         usb("USB\\VID_2341&PID_0043", true, kCodeNoDriver, {"USB\\Class_02&SubClass_06"}), false},
        {"a Ports device with a problem", CensusDevice{{"ACPI\\PNP0501"}, {"*PNP0501"}, true, true, kCodeNoDriver},
         true},
        {"a Ports device working", CensusDevice{{"ACPI\\PNP0501"}, {"*PNP0501"}, true, false, 0}, false},
        {"a disabled USB adapter", usb("USB\\VID_1A86&PID_7523", true, kProblemDisabled), true},
        {"a disabled CDC ACM adapter", usb("USB\\VID_2341&PID_0043", true, kProblemDisabled, cdc), true},
        {"a disabled built-in port", CensusDevice{{"ACPI\\PNP0501"}, {"*PNP0501"}, true, true, kProblemDisabled},
         false},
        {"a device with no ids", CensusDevice{{}, {}, false, true, kCodeNoDriver}, false},
    };
    // The loop has no SCOPED_TRACE, so streaming the name into the failure message is what points
    // at the failing row.
    for (const auto& c : cases) EXPECT_EQ(countsAsAdapterTrouble(c.device), c.counts) << c.name;
}

// One line for the lot: a driver that does not work is told before a disabled adapter, and the
// first of several with the same kind of trouble is told.
TEST(DeviceCensus, WhatTheCensusTells) {
    // These devices are shared across the cases. The mouse has a problem, but neither its vendor
    // nor its class counts, so "nothing wrong" expects the empty trouble value.
    const CensusDevice working = usb("USB\\VID_0403&PID_6001", false, 0);
    const CensusDevice noDriver = usb("USB\\VID_0403&PID_6001", true, kCodeNoDriver);
    const CensusDevice failed = usb("USB\\VID_067B&PID_2303", true, kCodeFailedToStart);
    const CensusDevice disabled = usb("USB\\VID_1A86&PID_7523", true, kProblemDisabled);
    const CensusDevice mouse = usb("USB\\VID_046D&PID_C52B", true, kCodeNoDriver);
    const struct {
        const char* name;
        std::vector<CensusDevice> devices;
        // The cases fill this as a found flag, a disabled flag and the problem code, and {} means
        // no trouble was found.
        AdapterTrouble trouble;
    } cases[] = {
        {"no devices", {}, {}},
        {"nothing wrong", {working, mouse}, {}},
        {"no driver", {working, noDriver}, {true, false, kCodeNoDriver}},
        {"the first of two", {failed, noDriver}, {true, false, kCodeFailedToStart}},
        {"disabled", {disabled, working}, {true, true, kProblemDisabled}},
        {"no driver before disabled", {disabled, noDriver}, {true, false, kCodeNoDriver}},
    };
    // In "the first of two", failed comes first, so its code wins. In "no driver before disabled",
    // noDriver wins even though disabled is listed first, so a driver that does not work outranks
    // a disabled adapter whatever the order.
    for (const auto& c : cases) EXPECT_EQ(adapterTroubleAmong(c.devices), c.trouble) << c.name;
}

}  // namespace
}  // namespace zorvak
