// The window's taskbar button: its progress display, through the shell's taskbar object, and its
// flash.
#pragma once

#include <windows.h>

#include "ui/main_dialog.h"

struct ITaskbarList3;

namespace zorvak {

class TaskbarButton {
public:
    TaskbarButton();
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    // The registered message by which the taskbar says the window's button exists (0: none).
    UINT createdMessage() const { return createdMessage_; }
    // Lets the button's message through to the window even when it runs elevated.
    void letThrough(HWND window) const;
    // The button exists (again): a taskbar object is made for it, and what was asked is shown.
    void take(HWND window);
    // The button goes with the window, and with it what was taken to draw on it.
    void drop();
    void setProgress(HWND window, TaskbarProgress state, std::int32_t completed, std::int32_t total);

private:
    struct Shown {
        TaskbarProgress state = TaskbarProgress::None;
        std::int32_t completed = 0;
        std::int32_t total = 0;
    };
    void show(HWND window);

    UINT createdMessage_ = 0;
    // Taken when the button exists, released with the window; null when Windows has none to give.
    ITaskbarList3* taskbar_ = nullptr;
    bool comStarted_ = false;
    Shown wanted_;
    // What the button shows, as far as this layer has told it.
    Shown shown_;
};

// Flashes the window's taskbar button until the window is brought to the front; nothing when it
// is in front already.
void flashUntilInFront(HWND window);

}  // namespace zorvak
