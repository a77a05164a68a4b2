// The dialog layer's loop after a session end that comes while a question box is up: a close sent
// from another thread asks its question, the session end sent from a third takes the question away
// and ends the dialog, and the loop must then return although nothing more is posted to it.
#include <windows.h>

#include <commctrl.h>

#include <string>

#include "tests/wine/win32_check.h"
#include "ui/main_dialog_win32.h"

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickPeriodInMs = 15;
// What each wait is bounded by: a box that never shows, or a loop that never returns, fails the
// run instead of hanging it.
constexpr DWORD kBoxShowsWithinInMs = 20000;
constexpr DWORD kLoopReturnsWithinInMs = 20000;

struct Shared {
    HWND dialog = nullptr;
    DWORD loopThread = 0;
    HANDLE loopReturned = nullptr;
};

// The question box: a dialog of the window's thread that the window owns, shown.
bool boxUp(HWND owner) {
    struct Search {
        HWND owner;
        bool found;
    } search = {owner, false};
    EnumThreadWindows(
        GetWindowThreadProcessId(owner, nullptr),
        [](HWND candidate, LPARAM parameter) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(parameter);
            wchar_t className[16] = {};
            GetClassNameW(candidate, className, 16);
            if (GetWindow(candidate, GW_OWNER) == search.owner && std::wstring(className) == L"#32770" &&
                IsWindowVisible(candidate)) {
                search.found = true;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Another program (Task Manager, the Restart Manager) asks the window to close: sent, so this thread
// waits until the handler is done with it.
DWORD WINAPI sendClose(void* parameter) {
    const Shared& shared = *static_cast<Shared*>(parameter);
    SendMessageW(shared.dialog, WM_CLOSE, 0, 0);
    return 0;
}

// Windows ends the session while the close's question is up.
DWORD WINAPI endSessionOnceAsked(void* parameter) {
    const Shared& shared = *static_cast<Shared*>(parameter);
    const DWORD started = GetTickCount();
    while (!boxUp(shared.dialog) && GetTickCount() - started < kBoxShowsWithinInMs) Sleep(20);
    CHECK(boxUp(shared.dialog));
    SendMessageW(shared.dialog, WM_ENDSESSION, TRUE, 0);
    if (WaitForSingleObject(shared.loopReturned, kLoopReturnsWithinInMs) != WAIT_OBJECT_0) {
        std::printf("the dialog's loop did not return after the session ended\n");
        ++checkFailures();
        // Wakes the loop some other way so that the run still ends.
        PostThreadMessageW(shared.loopThread, WM_QUIT, 0, 0);
    }
    return 0;
}

}  // namespace

int wmain() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    zorvak::Win32MainDialog layer(GetModuleHandleW(nullptr));
    Shared shared;
    shared.loopThread = GetCurrentThreadId();
    shared.loopReturned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    zorvak::WindowHandle window = layer.createDialog("session wake", 0, 0, 300, 120, zorvak::kDialogStyle, 0);
    CHECK(window != nullptr);
    shared.dialog = static_cast<HWND>(window);

    HANDLE closer = nullptr;
    HANDLE ender = nullptr;
    int questionsAsked = 0;
    bool answeredYes = true;
    // Set on the loop's own thread as the session end is handled: the loop returned after it, not
    // for some other reason. (The sending thread learns it only once the loop may have returned.)
    bool sessionEndHandled = false;
    layer.showModal(window, [&](zorvak::WindowHandle w, std::uint32_t message, std::uintptr_t, std::intptr_t) {
        HWND dialog = static_cast<HWND>(w);
        switch (message) {
        case WM_INITDIALOG:
            // The run's ticks go on inside the box's loop, as the program's do.
            SetTimer(dialog, kTickTimer, kTickPeriodInMs, nullptr);
            closer = CreateThread(nullptr, 0, sendClose, &shared, 0, nullptr);
            ender = CreateThread(nullptr, 0, endSessionOnceAsked, &shared, 0, nullptr);
            break;
        case WM_CLOSE:
            // As the run controller does while the handset is at stake.
            ++questionsAsked;
            answeredYes = layer.askYesNo(w, "Stop the upgrade?", "Closing now stops the upgrade.");
            break;
        case WM_ENDSESSION:
            // As the run controller does: the question goes, then the dialog ends.
            sessionEndHandled = true;
            layer.dismissQuestion();
            KillTimer(dialog, kTickTimer);
            layer.endDialog(w, 0);
            break;
        default:
            break;
        }
        return std::intptr_t{0};
    });
    SetEvent(shared.loopReturned);
    CHECK(sessionEndHandled);
    CHECK(!IsWindow(shared.dialog));
    CHECK_EQ(questionsAsked, 1);
    CHECK(!answeredYes);
    for (HANDLE thread : {closer, ender}) {
        CHECK(thread != nullptr);
        if (thread == nullptr) continue;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }

    // The loop's wake is not left behind for a dialog shown after this one.
    MSG left;
    CHECK(!PeekMessageW(&left, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
