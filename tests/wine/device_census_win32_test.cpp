// The census of devices in-process under Wine: it runs on its worker, walks the devices, finds no
// adapter in trouble, posts its result to the window, makes one census of a burst of changes, and
// posts nothing once stopped.
#include <windows.h>

#include <cstdio>

#include "serial/device_census_win32.h"
#include "tests/wine/win32_check.h"

namespace {

constexpr UINT kDoneMessage = WM_APP + 1;
// Waits are bounded by what they wait on: a census takes what the first one took, and a burst
// settles after the census's own quiet time. The first census is given this long, once.
constexpr DWORD kFirstCensusLimitInMs = 60000;

// Pumps the thread's messages until the limit, counting the census's; true once one came.
int pumpFor(HWND window, DWORD limitInMs, bool stopAtFirst) {
    int done = 0;
    const ULONGLONG end = GetTickCount64() + limitInMs;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.hwnd == window && message.message == kDoneMessage) ++done;
            DispatchMessageW(&message);
        }
        if (stopAtFirst && done > 0) break;
    }
    return done;
}

}  // namespace

int wmain() {
    HWND window = CreateWindowExW(0, L"STATIC", L"census", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    CHECK(window != nullptr);

    // On the calling thread, as the worker takes it.
    const ULONGLONG before = GetTickCount64();
    const zorvak::CensusResult direct = zorvak::takeDeviceCensus();
    const DWORD censusInMs = static_cast<DWORD>(GetTickCount64() - before);
    std::printf("census: complete %d, %d devices walked, trouble %d, in %lu ms\n", direct.complete ? 1 : 0,
                static_cast<int>(direct.devicesWalked), direct.trouble.found ? 1 : 0, censusInMs);
    CHECK(direct.complete);
    CHECK(direct.devicesWalked > 0);
    CHECK(!direct.trouble.found);

    zorvak::Win32DeviceCensus census;
    zorvak::CensusResult result;
    CHECK(!census.takeResult(result));
    census.start(window, kDoneMessage);
    CHECK_EQ(pumpFor(window, kFirstCensusLimitInMs, true), 1);
    CHECK(census.takeResult(result));
    CHECK(result.complete);
    CHECK_EQ(result.devicesWalked, direct.devicesWalked);
    CHECK(!result.trouble.found);
    CHECK(!census.takeResult(result));

    // A burst of changes, each within the quiet time of the one before: one census for them all.
    // Spread out as one plug's changes come, so that a worker that did not wait for the quiet time
    // would take a census of each.
    for (int i = 0; i < 5; ++i) {
        census.devicesChanged();
        Sleep(zorvak::kCensusSettleInMs / 5);
    }
    const DWORD burstSettlesInMs = zorvak::kCensusSettleInMs + 4 * censusInMs + 1000;
    const int afterBurst = pumpFor(window, 2 * burstSettlesInMs, false);
    std::printf("census: %d after a burst of 5 changes\n", afterBurst);
    CHECK_EQ(afterBurst, 1);
    CHECK(census.takeResult(result));

    // Stopped in the middle of a quiet time: it ends at once, and no census follows.
    census.devicesChanged();
    const ULONGLONG stopAt = GetTickCount64();
    census.stop();
    const DWORD stopInMs = static_cast<DWORD>(GetTickCount64() - stopAt);
    std::printf("census: stopped in %lu ms\n", stopInMs);
    CHECK(stopInMs <= zorvak::kCensusStopWaitInMs);
    CHECK_EQ(pumpFor(window, burstSettlesInMs, false), 0);
    census.devicesChanged();
    census.stop();

    DestroyWindow(window);
    std::printf("%d failures\n", checkFailures());
    return checkFailures() == 0 ? 0 : 1;
}
