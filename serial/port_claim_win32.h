// The claim every window of the program takes on a COM port before it opens it, the mark that says
// its handset was found there, and the open that runs on a worker thread while the claim is held.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "core/handles_win32.h"

namespace zorvak {

// The DOS device name that CreateFileW opens for a port name: "COMn" for "\\.\COMn", and for the
// reserved names COM1 to COM9 themselves; empty for any other name, which may be a file.
std::wstring comDeviceName(const std::wstring& name);

// The claims this window holds, by COM port: each of a port open, pending or outstanding here.
class PortClaims {
public:
    // Whether this window holds the port's claim.
    bool held(const std::wstring& device) const { return claims_.count(device) != 0; }
    // Takes the port's claim without waiting. False when another window holds it, with the serial
    // error number and the Windows error number that say whose it is; true when it is taken, and
    // without a claim when the system refuses it for any reason but another window's.
    bool take(const std::wstring& device, std::int32_t& claimError, DWORD& systemError);
    // Marks a port whose claim this window holds found, once; a claim not held has nothing to mark.
    void markFound(const std::wstring& device);
    // Only once nothing of this window holds the port's handle any more.
    void letGo(const std::wstring& device) { claims_.erase(device); }
    // Keeps the claim, never released, until the thread that took it ends.
    void keepUntilThreadEnds(const std::wstring& device);

private:
    // A claim and, once the handset is found on its port, the mark that says so. The mark goes
    // first: a window that meets the claim a moment later finds it only listened to.
    struct HeldClaim {
        AutoOwnedMutex mutex;
        AutoCloseHandle found;
    };
    std::map<std::wstring, HeldClaim> claims_;
};

// The worker and the channel each hold one reference; whoever lets go last frees it. The state
// moves once, from Running to Finished (the worker) or to Abandoned (the channel), and whoever
// loses that race owns the handle and closes it.
struct OpenRequest {
    enum : LONG { Running = 0, Finished = 1, Abandoned = 2 };

    std::wstring name;
    HANDLE result = INVALID_HANDLE_VALUE;
    DWORD systemError = 0;  // the worker's GetLastError when the open failed
    volatile LONG state = Running;
    volatile LONG references = 2;

    LONG currentState() { return InterlockedCompareExchange(&state, Running, Running); }
    void release() {
        if (InterlockedDecrement(&references) == 0) delete this;
    }
};

// Opens the request's port on the thread it is started on (CreateThread's parameter: the request).
DWORD WINAPI openOnWorker(void* parameter);

}  // namespace zorvak
