// The window's place among the program's open windows, held as a named mutex.
#include "ui/window_place_win32.h"

#include <set>
#include <string>
#include <utility>

namespace zorvak {
namespace {

// A mutex lets the thread that owns it take it again, so a second window on the same thread (a
// test's) would take the first one's place as free: this thread's own places are passed over.
thread_local std::set<std::int32_t> placesOfThisThread;

}  // namespace

WindowPlace::~WindowPlace() { release(); }

std::int32_t WindowPlace::take() {
    release();
    place_ = takeLowestPlace([this](std::int32_t place) { return tryPlace(place); });
    if (place_ != kNoWindowPlace) placesOfThisThread.insert(place_);
    return place_;
}

bool WindowPlace::tryPlace(std::int32_t place) {
    if (placesOfThisThread.count(place) != 0) return false;
    const std::wstring name = L"Local\\zorvak8-upgrade-place-" + std::to_wstring(place);
    // A mutex made by a program of another elevation cannot be opened (ERROR_ACCESS_DENIED): its
    // window is open, so the place is held.
    AutoCloseHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex.valid()) return false;
    // WAIT_ABANDONED: the owner's thread ended without letting go, and its window with it.
    const DWORD taken = WaitForSingleObject(mutex.get(), 0);
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return false;
    mutex_ = std::move(mutex);
    return true;
}

void WindowPlace::release() {
    if (place_ == kNoWindowPlace) return;
    // Only the owning thread can let go; from another one the place goes when the thread ends.
    ReleaseMutex(mutex_.get());
    mutex_.reset();
    placesOfThisThread.erase(place_);
    place_ = kNoWindowPlace;
}

}  // namespace zorvak
