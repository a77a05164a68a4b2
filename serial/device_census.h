// The census of the PC's devices: which USB serial adapter has no working driver, or is disabled.
// A port whose adapter's driver failed has no COM name, so the scan alone can never see it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/handles.h"
#include "core/run_state.h"
#include "core/text.h"

namespace zorvak {

// Device Manager's problem code of a device disabled there (CM_PROB_DISABLED).
constexpr std::uint32_t kProblemDisabled = 22;

// One present device as the census reads it: its hardware and compatible ids, whether it is of the
// Ports class, and its problem (hasProblem false: it works).
struct CensusDevice {
    std::vector<Text> hardwareIds;
    std::vector<Text> compatibleIds;
    bool portsClass = false;
    bool hasProblem = false;
    std::uint32_t problemCode = 0;
};

// Whether the device is a serial adapter whose driver does not work: a device with a problem whose
// ids show a USB serial chip (vendor 0403, 067B, 1A86 or 10C4, or the CDC ACM class), disabled
// ones included; or a Ports device with a problem other than being disabled, since a built-in port
// switched off in Device Manager is the owner's choice.
bool countsAsAdapterTrouble(const CensusDevice& device);
// What the census tells of the devices: the first that counts and does not work, else the first
// disabled one, else nothing.
AdapterTrouble adapterTroubleAmong(const std::vector<CensusDevice>& devices);

// One census: whether the walk of the devices succeeded, how many it walked, and what it found.
struct CensusResult {
    bool complete = false;
    std::int32_t devicesWalked = 0;
    AdapterTrouble trouble;
};

// Runs the census away from the window's thread: the walk of the devices can stall for seconds on
// a driver. Every call returns at once but stop, which waits a bounded time.
class DeviceCensus {
public:
    virtual ~DeviceCensus() = default;
    // Takes a census now, and another after each devicesChanged; each one finished is posted to the
    // window as doneMessage (both parameters 0). A second start does nothing.
    virtual void start(WindowHandle window, std::uint32_t doneMessage) = 0;
    // The devices changed: one more census once the changes stop coming for a moment, however
    // many come in a burst. Nothing before start or after stop.
    virtual void devicesChanged() = 0;
    // The census last finished, if not taken yet; false when there is none.
    virtual bool takeResult(CensusResult& result) = 0;
    // No census and no message after this returns; waits for a census under way only a bounded
    // time, and one still stuck in a driver then ends with the process. Repeating it does nothing.
    virtual void stop() = 0;
};

}  // namespace zorvak
