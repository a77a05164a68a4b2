// Which devices the census counts as a serial adapter without a working driver.
#include "serial/device_census.h"

#include <cctype>

namespace zorvak {
namespace {

// The USB serial chips that need a driver of their own: FTDI, Prolific, WCH and Silicon Labs.
const char* const kSerialChipVendors[] = {"\\VID_0403", "\\VID_067B", "\\VID_1A86", "\\VID_10C4"};
// The CDC ACM class, which Windows' own usbser.sys drives: a problem there is a driver problem too.
const char* const kCdcAcmClass = "USB\\CLASS_02&SUBCLASS_02";

Text upperCase(const Text& text) {
    Text upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// "USB\VID_0403&PID_6001", "FTDIBUS\VID_0403+PID_6001+A50285BIA": a vendor id right after the bus,
// and nowhere else in the id (a serial number may hold the same letters).
bool showsSerialChip(const Text& id) {
    const Text upper = upperCase(id);
    const std::size_t bus = upper.find('\\');
    if (bus == Text::npos) return false;
    for (const char* vendor : kSerialChipVendors) {
        if (upper.compare(bus, Text(vendor).size(), vendor) == 0) return true;
    }
    return upper.compare(0, Text(kCdcAcmClass).size(), kCdcAcmClass) == 0;
}

bool anyShowsSerialChip(const std::vector<Text>& ids) {
    for (const Text& id : ids)
        if (showsSerialChip(id)) return true;
    return false;
}

}  // namespace

bool countsAsAdapterTrouble(const CensusDevice& device) {
    if (!device.hasProblem) return false;
    if (anyShowsSerialChip(device.hardwareIds) || anyShowsSerialChip(device.compatibleIds)) return true;
    return device.portsClass && device.problemCode != kProblemDisabled;
}

AdapterTrouble adapterTroubleAmong(const std::vector<CensusDevice>& devices) {
    AdapterTrouble disabled;
    for (const CensusDevice& device : devices) {
        if (!countsAsAdapterTrouble(device)) continue;
        if (device.problemCode != kProblemDisabled) return AdapterTrouble{true, false, device.problemCode};
        if (!disabled.found) disabled = AdapterTrouble{true, true, device.problemCode};
    }
    return disabled;
}

}  // namespace zorvak
