// The census of devices on Windows: SetupAPI's walk of the present devices and each one's problem
// code, on a worker thread of its own.
#pragma once

#include <memory>

#include "serial/device_census.h"

namespace zorvak {

// The census worker waits this long after a change of devices for the next before it counts: one
// plug sends a burst of changes, and a census for each would walk the devices several times.
constexpr std::uint32_t kCensusSettleInMs = 500;
// The program waits for a census under way no longer than this when it ends.
constexpr std::uint32_t kCensusStopWaitInMs = 2000;

// One walk of the present devices, on the calling thread: the DLLs loaded from System32, every
// device's ids, class and problem. Incomplete when a DLL or the walk fails.
CensusResult takeDeviceCensus();

class Win32DeviceCensus : public DeviceCensus {
public:
    Win32DeviceCensus();
    ~Win32DeviceCensus() override;
    Win32DeviceCensus(const Win32DeviceCensus&) = delete;
    Win32DeviceCensus& operator=(const Win32DeviceCensus&) = delete;

    void start(WindowHandle window, std::uint32_t doneMessage) override;
    void devicesChanged() override;
    bool takeResult(CensusResult& result) override;
    void stop() override;

    // What the worker shares with the window's thread; it outlives this object while the worker runs.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    void* worker_ = nullptr;  // the worker thread's handle; null when none runs
};

}  // namespace zorvak
