// The place a window holds among the program's open windows, so that windows opened side by side
// on a bench do not open on top of each other.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/handles_win32.h"
#include "ui/dialog_geometry.h"

namespace zorvak {

// Place n is the named mutex Local\zorvak8-upgrade-place-n, owned by the window's thread while the
// window is open: every program of the user's session sees it, and a program that ends, however it
// ends, gives it up with its thread.
class WindowPlace {
public:
    WindowPlace() = default;
    ~WindowPlace();
    WindowPlace(const WindowPlace&) = delete;
    WindowPlace& operator=(const WindowPlace&) = delete;

    // Takes the lowest place no open window holds, without waiting; returns it, or kNoWindowPlace
    // when every place is held (the window then opens at place 0 and holds none). Lets go of a
    // place held before.
    std::int32_t take();
    // Lets go of the place, on the thread that took it; nothing when none is held.
    void release();

private:
    bool tryPlace(std::int32_t place);

    AutoCloseHandle mutex_;
    std::int32_t place_ = kNoWindowPlace;
};

}  // namespace zorvak
