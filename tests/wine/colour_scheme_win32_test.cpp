// The dialog layer in the user's colour scheme, checked from inside the process: the title's
// colour and the picture's box before and after SetSysColors changes the scheme while the window
// is up, WM_SYSCOLORCHANGE handed on to every control, and the whole window drawn anew on each
// of the three messages that announce a new scheme. Runs start-up with the program's resources;
// prints every failed check and exits with the number of failures.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <set>
#include <vector>

#include "app/startup.h"
#include "core/handles_win32.h"
#include "tests/wine/label_colour.h"
#include "tests/wine/win32_check.h"
#include "ui/fixed_window.h"
#include "ui/handset_art.h"
#include "ui/main_dialog_win32.h"
#include "ui/phase_screens.h"

namespace {

constexpr UINT_PTR kCheckTimer = 77;
constexpr COLORREF kDarkBlue = RGB(0, 0, 140);
constexpr COLORREF kDarkFace = RGB(0, 0, 0);
constexpr COLORREF kDarkText = RGB(255, 255, 255);
constexpr WORD kDibBitsPerPixel = 32;

int ticks = 0;
int systemColourChangesSeen = 0;

// A bitmap's pixels, top row first, as COLORREFs.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> at;
    COLORREF pixel(int x, int y) const { return at[static_cast<std::size_t>(y) * width + x]; }
};

Pixels pixelsOf(HBITMAP bitmap) {
    Pixels out;
    BITMAP info = {};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0) return out;
    BITMAPINFO layout = {};
    layout.bmiHeader.biSize = sizeof(layout.bmiHeader);
    layout.bmiHeader.biWidth = info.bmWidth;
    layout.bmiHeader.biHeight = -info.bmHeight;
    layout.bmiHeader.biPlanes = 1;
    layout.bmiHeader.biBitCount = kDibBitsPerPixel;
    layout.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> raw(static_cast<std::size_t>(info.bmWidth) * info.bmHeight);
    const zorvak::ScreenDc screen;
    if (GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(info.bmHeight), raw.data(), &layout, DIB_RGB_COLORS) !=
        info.bmHeight) {
        return out;
    }
    out.width = info.bmWidth;
    out.height = info.bmHeight;
    for (DWORD value : raw) out.at.push_back(RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF));
    return out;
}

HBITMAP shownPicture(HWND dialog) {
    return reinterpret_cast<HBITMAP>(
        SendMessageW(GetDlgItem(dialog, zorvak::LogoImage), STM_GETIMAGE, IMAGE_BITMAP, 0));
}

// The picture as shown against the art as stored: at 96 DPI every pixel of the box is the face
// colour and every other pixel is the art's own; at another resolution (a scaled copy, smoothed)
// the corners are the face colour. Returns how many pixels differ.
int checkPicture(HWND dialog, const Pixels& art, COLORREF face, int dpi, const char* when) {
    const Pixels shown = pixelsOf(shownPicture(dialog));
    CHECK(shown.width > 0);
    if (shown.width == 0 || art.width == 0) return -1;
    const COLORREF box = RGB(zorvak::kArtBoxColor.red, zorvak::kArtBoxColor.green, zorvak::kArtBoxColor.blue);
    int differing = 0;
    if (dpi == 96) {
        CHECK_EQ(shown.width, art.width);
        CHECK_EQ(shown.height, art.height);
        if (shown.width != art.width || shown.height != art.height) return -1;
        for (int y = 0; y < art.height; ++y) {
            for (int x = 0; x < art.width; ++x) {
                const COLORREF wanted = art.pixel(x, y) == box ? face : art.pixel(x, y);
                if (shown.pixel(x, y) != wanted) ++differing;
            }
        }
    } else {
        CHECK_EQ(shown.width, MulDiv(art.width, dpi, 96));
        const COLORREF corners[] = {shown.pixel(0, 0), shown.pixel(shown.width - 1, 0),
                                    shown.pixel(0, shown.height - 1), shown.pixel(shown.width - 1, shown.height - 1)};
        for (COLORREF corner : corners) differing += corner != face ? 1 : 0;
    }
    std::printf("%s: the picture at %d DPI, %d x %d, %d pixels not as they should be on face %06lX\n", when, dpi,
                shown.width, shown.height, differing, static_cast<unsigned long>(face));
    CHECK_EQ(differing, 0);
    return differing;
}

// Every message sent within this thread: which windows were told of a colour change.
std::set<HWND> toldOfColours;

LRESULT CALLBACK recordColourChanges(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == WM_SYSCOLORCHANGE) toldOfColours.insert(sent->hwnd);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<HWND> controlsOf(HWND dialog) {
    std::vector<HWND> controls;
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        controls.push_back(control);
    }
    return controls;
}

// Draws everything now, so that nothing waits to be drawn.
void paintEverything(HWND dialog) {
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ValidateRect(dialog, nullptr);
    for (HWND control : controlsOf(dialog)) ValidateRect(control, nullptr);
}

// The whole client area of the window and of every control waits to be drawn; of a label that
// runs past the window's edge, the part inside it.
bool wholeWindowWaits(HWND dialog, const char* message) {
    bool whole = true;
    const auto waitsWhole = [dialog](HWND window) {
        RECT client = {}, inside = {}, visible = {}, waiting = {};
        GetClientRect(window, &client);
        GetClientRect(dialog, &inside);
        MapWindowPoints(dialog, window, reinterpret_cast<POINT*>(&inside), 2);
        IntersectRect(&visible, &client, &inside);
        return GetUpdateRect(window, &waiting, FALSE) && EqualRect(&visible, &waiting);
    };
    if (!waitsWhole(dialog)) {
        std::printf("%s: the window does not wait to be drawn whole\n", message);
        whole = false;
    }
    for (HWND control : controlsOf(dialog)) {
        if (!waitsWhole(control)) {
            std::printf("%s: control %d does not wait to be drawn whole\n", message, GetDlgCtrlID(control));
            whole = false;
        }
    }
    return whole;
}

// Each message that announces a new scheme, sent as Windows sends it: the window is drawn anew
// whole, the picture made again, and WM_SYSCOLORCHANGE handed on to every control.
void eachAnnouncementRepaints(HWND dialog) {
    const struct {
        const char* name;
        UINT message;
        WPARAM first;
        bool remade;
    } announcements[] = {
        {"WM_SYSCOLORCHANGE", WM_SYSCOLORCHANGE, 0, true},
        {"WM_SETTINGCHANGE for high contrast", WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, true},
        {"WM_THEMECHANGED", WM_THEMECHANGED, 0, true},
        // Any other setting leaves the window and its picture as they are.
        {"WM_SETTINGCHANGE for the work area", WM_SETTINGCHANGE, SPI_SETWORKAREA, false},
    };
    for (const auto& announcement : announcements) {
        paintEverything(dialog);
        toldOfColours.clear();
        HBITMAP before = shownPicture(dialog);
        SendMessageW(dialog, announcement.message, announcement.first, 0);
        if (announcement.remade) {
            CHECK(wholeWindowWaits(dialog, announcement.name));
            if (shownPicture(dialog) == before) std::printf("%s: the picture was not made again\n", announcement.name);
            CHECK(shownPicture(dialog) != before);
        } else {
            RECT waiting = {};
            CHECK(!GetUpdateRect(dialog, &waiting, FALSE));
            CHECK(shownPicture(dialog) == before);
        }
        if (announcement.message == WM_SYSCOLORCHANGE) {
            for (HWND control : controlsOf(dialog)) {
                if (toldOfColours.count(control) == 0) {
                    std::printf("%s: control %d was not told\n", announcement.name, GetDlgCtrlID(control));
                    ++checkFailures();
                }
            }
        }
    }
}

void examineSchemes(HWND dialog, int dpi) {
    zorvak::AutoBitmap art(static_cast<HBITMAP>(LoadImageW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ZORVAK_BITMAP_ID), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
    CHECK(art.valid());
    const Pixels artPixels = pixelsOf(art.get());
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    std::printf("the scheme at the start: face %06lX, window text %06lX\n", static_cast<unsigned long>(face),
                static_cast<unsigned long>(GetSysColor(COLOR_WINDOWTEXT)));

    // Whether this system can turn high contrast on at all (Windows can; Wine is seen not to).
    HIGHCONTRASTW contrast = {};
    contrast.cbSize = sizeof(contrast);
    contrast.dwFlags = HCF_HIGHCONTRASTON;
    const BOOL setOn = SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, 0);
    HIGHCONTRASTW now = {};
    now.cbSize = sizeof(now);
    const BOOL read = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(now), &now, 0);
    std::printf("high contrast asked on: set %d, read %d, flags %08lX\n", setOn, read,
                static_cast<unsigned long>(now.dwFlags));
    if (read && (now.dwFlags & HCF_HIGHCONTRASTON) != 0) {
        CHECK_EQ(textColourOf(dialog, zorvak::TitleLabel), GetSysColor(COLOR_WINDOWTEXT));
        contrast.dwFlags = 0;
        SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, 0);
    }

    // The light scheme Wine starts with: the dark blue reads on its face and is kept.
    CHECK_EQ(textColourOf(dialog, zorvak::TitleLabel), kDarkBlue);
    checkPicture(dialog, artPixels, face, dpi, "light scheme");

    // The scheme changed while the window is up, as a contrast theme or the Colors panel does.
    const INT which[] = {COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_WINDOWTEXT};
    const COLORREF before[] = {GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_WINDOWTEXT)};
    const COLORREF dark[] = {kDarkFace, kDarkText, kDarkText};
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, recordColourChanges, nullptr, GetCurrentThreadId());
    CHECK(hook != nullptr);
    const int seenBefore = systemColourChangesSeen;
    CHECK(SetSysColors(3, which, dark));
    std::printf("SetSysColors: the window was sent WM_SYSCOLORCHANGE %d times\n", systemColourChangesSeen - seenBefore);
    CHECK(systemColourChangesSeen > seenBefore);
    CHECK_EQ(GetSysColor(COLOR_BTNFACE), kDarkFace);
    CHECK_EQ(textColourOf(dialog, zorvak::TitleLabel), kDarkText);
    checkPicture(dialog, artPixels, kDarkFace, dpi, "dark scheme");
    // The other labels take the system's text colour by themselves.
    CHECK_EQ(textColourOf(dialog, zorvak::SearchingLabel), kDarkText);

    eachAnnouncementRepaints(dialog);
    if (hook != nullptr) UnhookWindowsHookEx(hook);

    CHECK(SetSysColors(3, which, before));
    CHECK_EQ(textColourOf(dialog, zorvak::TitleLabel), kDarkBlue);
    checkPicture(dialog, artPixels, face, dpi, "light scheme again");
}

}  // namespace

int wmain(int, wchar_t**) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    zorvak::Win32MainDialog layer(GetModuleHandleW(nullptr));
    zorvak::RunState state;
    zorvak::PhaseScreens screens(state.shared, state.conversation, layer);

    const int code = zorvak::startUp(
        state, layer,
        [&](zorvak::WindowHandle w, std::uint32_t message, std::uintptr_t first, std::intptr_t) -> std::intptr_t {
            HWND dialog = static_cast<HWND>(w);
            switch (message) {
            case WM_INITDIALOG:
                screens.initialScreen();
                SetTimer(dialog, kCheckTimer, 50, nullptr);
                break;
            case WM_SYSCOLORCHANGE:
                ++systemColourChangesSeen;
                break;
            case WM_TIMER:
                if (first != kCheckTimer) break;
                if (++ticks == 2) {
                    const zorvak::ScreenDc screen;
                    examineSchemes(dialog, GetDeviceCaps(screen.get(), LOGPIXELSY));
                    layer.endDialog(dialog, 0);
                }
                break;
            default:
                break;
            }
            return 0;
        });

    CHECK_EQ(code, 0);
    CHECK_EQ(ticks, 2);
    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
