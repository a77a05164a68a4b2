// The taskbar button's progress display and flash on the real shell.
#include "ui/taskbar_button_win32.h"

#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>

#include "ui/user_calls_win32.h"

namespace zorvak {
namespace {

TBPFLAG taskbarFlag(TaskbarProgress state) {
    switch (state) {
    case TaskbarProgress::Normal:
        return TBPF_NORMAL;
    case TaskbarProgress::Paused:
        return TBPF_PAUSED;
    case TaskbarProgress::Error:
        return TBPF_ERROR;
    case TaskbarProgress::None:
    default:
        return TBPF_NOPROGRESS;
    }
}

ULONGLONG taskbarValue(std::int32_t value) { return static_cast<ULONGLONG>(std::max<std::int32_t>(value, 0)); }

}  // namespace

TaskbarButton::TaskbarButton() : createdMessage_(RegisterWindowMessageW(L"TaskbarButtonCreated")) {}

TaskbarButton::~TaskbarButton() { drop(); }

void TaskbarButton::letThrough(HWND window) const {
    // Run as administrator, the window would not hear from a taskbar that runs without. The filter
    // exists from Windows 7 on, as the taskbar object does.
    if (createdMessage_ == 0) return;
    if (auto filter = ZORVAK_USER_CALL(ChangeWindowMessageFilterEx)) {
        filter(window, createdMessage_, MSGFLT_ALLOW, nullptr);
    }
}

void TaskbarButton::take(HWND window) {
    // A new button shows no progress; the taskbar says so again when Explorer restarts.
    shown_ = Shown{};
    // The object taken for the button before belongs to the taskbar that went with Explorer:
    // nothing says it reaches the new one, so it is let go and a new one made. COM stays started.
    if (taskbar_ != nullptr) {
        taskbar_->Release();
        taskbar_ = nullptr;
    }
    if (!comStarted_) {
        const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // S_FALSE (started before on this thread) must be balanced too; RPC_E_CHANGED_MODE
        // leaves COM usable but not ours to end.
        comStarted_ = SUCCEEDED(started);
        if (FAILED(started) && started != RPC_E_CHANGED_MODE) return;
    }
    // Windows before 7, or a shell without a taskbar, has no such object: the button then
    // shows nothing, and the program goes on as it would anyway.
    ITaskbarList3* taken = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&taken))) ||
        taken == nullptr) {
        return;
    }
    if (FAILED(taken->HrInit())) {
        taken->Release();
        return;
    }
    taskbar_ = taken;
    show(window);
}

void TaskbarButton::drop() {
    if (taskbar_ != nullptr) {
        taskbar_->Release();
        taskbar_ = nullptr;
    }
    if (comStarted_) {
        CoUninitialize();
        comStarted_ = false;
    }
}

void TaskbarButton::setProgress(HWND window, TaskbarProgress state, std::int32_t completed, std::int32_t total) {
    wanted_ = Shown{state, completed, total};
    show(window);
}

// Only what changed goes to the taskbar: the upload asks on every tick, the button needs to hear
// only when the bar moves or the state turns.
void TaskbarButton::show(HWND window) {
    if (taskbar_ == nullptr) return;
    const bool stateShown = shown_.state == wanted_.state;
    const bool valueShown =
        shown_.state != TaskbarProgress::None && shown_.completed == wanted_.completed && shown_.total == wanted_.total;
    // A value given to a button that shows no progress turns it to normal, so the value goes
    // first and the state after it.
    if (wanted_.state != TaskbarProgress::None && wanted_.total > 0 && !valueShown) {
        taskbar_->SetProgressValue(window, taskbarValue(wanted_.completed), taskbarValue(wanted_.total));
    }
    if (!stateShown) taskbar_->SetProgressState(window, taskbarFlag(wanted_.state));
    shown_ = wanted_;
}

void flashUntilInFront(HWND window) {
    if (window == nullptr || GetForegroundWindow() == window) return;
    FLASHWINFO flash = {sizeof(flash), window, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
}

}  // namespace zorvak
