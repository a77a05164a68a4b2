// The dialog operations on the real window system.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "core/handles_win32.h"
#include "ui/main_dialog.h"

struct ITaskbarList3;

namespace zorvak {

class Win32MainDialog : public MainDialog {
public:
    explicit Win32MainDialog(HINSTANCE instance);
    ~Win32MainDialog() override;

    void setDefaultFont(const FontSpec& font) override;
    WindowHandle createDialog(const Text& caption, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, std::uint32_t style, std::uint32_t extendedStyle) override;
    void setDialogIcon(WindowHandle dialog, const Text& name) override;
    FontHandle createFont(const FontSpec& font) override;
    void addControl(WindowHandle dialog, std::int32_t id, ControlKind kind, const Text& text, std::int32_t x,
                    std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t style,
                    std::uint32_t extendedStyle) override;
    void removeControl(WindowHandle dialog, std::int32_t id) override;
    void setControlText(WindowHandle dialog, std::int32_t id, const Text& text) override;
    void setControlFont(WindowHandle dialog, std::int32_t id, FontHandle font) override;
    void setControlColors(WindowHandle dialog, std::int32_t id, TextColor text, Background background) override;
    void setProgressRange(WindowHandle dialog, std::int32_t id, std::int32_t low, std::int32_t high) override;
    void setProgressPosition(WindowHandle dialog, std::int32_t id, std::int32_t position) override;
    void showModal(WindowHandle dialog, MessageHandler handler) override;
    void endDialog(WindowHandle dialog, std::int32_t result) override;
    std::int32_t startTimer(WindowHandle dialog, std::int32_t timerId, std::int32_t periodInMs) override;
    void stopTimer(WindowHandle dialog, std::int32_t timerId) override;
    void keepAwake(bool held) override;
    void setTaskbarProgress(WindowHandle dialog, TaskbarProgress state, std::int32_t completed,
                            std::int32_t total) override;
    void flashUntilInFront(WindowHandle dialog) override;
    bool askYesNo(WindowHandle dialog, const Text& title, const Text& question) override;
    void dismissQuestion() override;
    void blockShutdown(WindowHandle dialog, bool blocked, const Text& reason) override;

private:
    struct ControlLook {
        TextColor text;
        Background background = Background::PlatformDefault;
    };

    static INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void takeTaskbar(HWND window);
    void dropTaskbar();
    void showTaskbarProgress(HWND window);

    struct TaskbarShown {
        TaskbarProgress state = TaskbarProgress::None;
        std::int32_t completed = 0;
        std::int32_t total = 0;
    };

    HINSTANCE instance_;
    FontSpec defaultFont_;
    MessageHandler handler_;
    std::map<std::int32_t, ControlLook> looks_;
    // Owned until the dialog layer goes, which is after the window that shows them is destroyed.
    std::vector<AutoFont> fonts_;
    std::vector<AutoIcon> icons_;
    std::vector<AutoBitmap> bitmaps_;
    // The registered message by which the taskbar says the window's button exists (0: none).
    UINT taskbarButtonCreated_ = 0;
    // Taken when the button exists, released with the window; null when Windows has none to give.
    ITaskbarList3* taskbar_ = nullptr;
    bool comStarted_ = false;
    TaskbarShown wanted_;
    // endDialog is under way: its own WM_CLOSE is not a request for the handler.
    bool ending_ = false;
    // The window a question box is up over (null: none), and whether it was taken away.
    HWND questionOwner_ = nullptr;
    bool questionDismissed_ = false;
    bool shutdownBlocked_ = false;
    // What the button shows, as far as this layer has told it.
    TaskbarShown shown_;
};

// The text widened to UTF-16 with the system's ANSI code page.
std::wstring widenAnsi(const Text& text);

}  // namespace zorvak
