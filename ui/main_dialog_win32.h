// The dialog operations on the real window system.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "core/handles_win32.h"
#include "ui/main_dialog.h"
#include "ui/taskbar_button_win32.h"
#include "ui/wide_text_win32.h"
#include "ui/window_place_win32.h"
#include "ui/window_resolution_win32.h"

namespace zorvak {

class Win32MainDialog : public MainDialog {
public:
    explicit Win32MainDialog(HINSTANCE instance);
    ~Win32MainDialog() override;

    void setDefaultFont(const FontSpec& font) override;
    WindowHandle createDialog(const Text& caption, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, std::uint32_t style, std::uint32_t extendedStyle) override;
    void setCaption(WindowHandle dialog, const Text& caption) override;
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
    std::vector<Text> windowTexts(WindowHandle dialog) override;
    void copyText(WindowHandle dialog, const Text& text) override;
    void addWindowMenuItem(WindowHandle dialog, std::uint32_t id, const Text& text) override;
    void enableWindowMenuItem(WindowHandle dialog, std::uint32_t id, bool enabled) override;

private:
    struct ControlLook {
        TextColor text;
        Background background = Background::PlatformDefault;
    };
    // Where a control stands in the 96-DPI layout and what it shows, to lay it out again at
    // another resolution.
    struct Placement {
        ControlKind kind = ControlKind::Label;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        // The font given out by createFont that the control uses (the dialog font unless set).
        HFONT font = nullptr;
        // An Image's picture as loaded, at its own size; null for an icon or no picture.
        HBITMAP picture = nullptr;
    };
    // The client area in the 96-DPI layout and the window's styles, from which its outer size at
    // any resolution follows.
    struct Frame {
        std::int32_t layoutWidth = 0;
        std::int32_t layoutHeight = 0;
        DWORD style = 0;
        DWORD extendedStyle = 0;
    };
    static INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void placeControl(HWND window, std::int32_t id, const Placement& placement, UINT flags);
    void loadWindowIcons(HWND window);
    SIZE outerSizeAt(std::int32_t dotsPerInch) const;
    // The window's resolution has changed: fonts, controls, the picture and the icons follow.
    void followDpi(HWND window, std::int32_t dotsPerInch, const RECT& suggested);
    // The colour scheme, the high-contrast setting or the visual style has changed: the picture is
    // made again in the new face colour and the whole window is drawn anew.
    void followScheme(HWND window);
    INT_PTR handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    FontSpec defaultFont_;
    Frame frame_;
    MessageHandler handler_;
    std::map<std::int32_t, ControlLook> looks_;
    std::map<std::int32_t, Placement> placements_;
    // Items of the program's own added to the window menu so far.
    std::int32_t windowMenuItems_ = 0;
    // The window's resolution, by which the layout is scaled / 96, with the fonts and picture
    // made for it. Declared before anything that shows them, so that they outlive it.
    ResolutionAssets resolution_;
    // The dialog font as createDialog made it, which every control gets unless given another.
    HFONT dialogFont_ = nullptr;
    // The window's icon group, and its two icons at the sizes for the window's resolution.
    Text iconName_;
    AutoIcon bigIcon_;
    AutoIcon smallIcon_;
    // Owned until the dialog layer goes, which is after the window that shows them is destroyed.
    std::vector<AutoIcon> icons_;
    std::vector<AutoBitmap> bitmaps_;
    TaskbarButton taskbarButton_;
    // Held from createDialog until the window is destroyed.
    WindowPlace place_;
    // endDialog is under way: its own WM_CLOSE is not a request for the handler.
    bool ending_ = false;
    // The window a question box is up over (null: none), and whether it was taken away.
    HWND questionOwner_ = nullptr;
    bool questionDismissed_ = false;
    bool shutdownBlocked_ = false;
};

}  // namespace zorvak
