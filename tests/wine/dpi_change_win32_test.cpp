// The program on the Win32 seams, upgrading the handset on the port the test maps, with two
// changes of resolution sent to its window mid-upload as Windows sends them when the window moves
// to another monitor: to 150 % with a suggested rectangle, and back to 100 %. Checks in-process
// that the window takes the rectangle and lays itself out at the new resolution (places, fonts,
// picture), that the upload bar keeps its range and position, that the run's timer goes on, and
// that the way back gives exactly the first layout. Answers Yes and OK itself. Prints every failed
// check and what each change cost, and exits with the number of failures; the handset's side
// (every line, intact, in order) is checked by dpi_change_test.py.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <map>

#include "app/program_win32.h"
#include "app/startup.h"
#include "tests/wine/win32_check.h"
#include "ui/dialog_geometry.h"

namespace {

constexpr int kMovedDpi = 144;
constexpr int kChangeAtLine = 6;
constexpr int kChangeBackAtLine = 14;
constexpr int kTickLimit = 20000;

struct Layout {
    RECT window = {};
    RECT client = {};
    std::map<int, RECT> controls;
    std::map<int, LONG> fontHeights;
};

RECT placeOf(HWND dialog, HWND control) {
    RECT box;
    GetWindowRect(control, &box);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

Layout layoutOf(HWND dialog) {
    Layout layout;
    GetWindowRect(dialog, &layout.window);
    GetClientRect(dialog, &layout.client);
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(control);
        layout.controls[id] = placeOf(dialog, control);
        LOGFONTW font = {};
        HFONT handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        if (handle != nullptr && GetObjectW(handle, sizeof font, &font) != 0) layout.fontHeights[id] = font.lfHeight;
    }
    return layout;
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

double millisecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Sends the change as Windows would and returns what it cost on the window's thread.
double changeDpi(HWND dialog, int dpi, RECT suggested) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    return millisecondsSince(start);
}

// The window at 150 %: the rectangle taken, every control where the 96-DPI layout scaled by its
// edges puts it, fonts from their points, the picture scaled with it.
void checkMoved(HWND dialog, const Layout& before, const RECT& suggested) {
    const Layout after = layoutOf(dialog);
    CHECK(sameRect(after.window, suggested));
    CHECK_EQ(after.client.right, zorvak::scaledPixels(before.client.right, kMovedDpi));
    CHECK_EQ(after.client.bottom, zorvak::scaledPixels(before.client.bottom, kMovedDpi));
    CHECK_EQ(after.controls.size(), before.controls.size());
    for (const auto& [id, box] : before.controls) {
        const auto found = after.controls.find(id);
        if (found == after.controls.end()) {
            std::printf("control %d is gone after the change\n", id);
            ++checkFailures();
            continue;
        }
        const RECT& moved = found->second;
        CHECK_EQ(moved.left, zorvak::scaledPixels(box.left, kMovedDpi));
        CHECK_EQ(moved.top, zorvak::scaledPixels(box.top, kMovedDpi));
        // The picture is scaled as a whole (its size rounded once); every other box by its edges.
        if (id == zorvak::LogoImage) {
            CHECK_EQ(moved.right - moved.left, zorvak::scaledPixels(box.right - box.left, kMovedDpi));
            CHECK_EQ(moved.bottom - moved.top, zorvak::scaledPixels(box.bottom - box.top, kMovedDpi));
        } else {
            CHECK_EQ(moved.right, zorvak::scaledPixels(box.right, kMovedDpi));
            CHECK_EQ(moved.bottom, zorvak::scaledPixels(box.bottom, kMovedDpi));
        }
    }
    CHECK_EQ(after.fontHeights.at(zorvak::TitleLabel), -zorvak::fontPixelHeight(12, kMovedDpi));
    CHECK_EQ(after.fontHeights.at(zorvak::MessageLine1), -zorvak::fontPixelHeight(10, kMovedDpi));
    CHECK_EQ(after.fontHeights.at(zorvak::UploadStatusLabel), -zorvak::fontPixelHeight(10, kMovedDpi));
    BITMAP picture = {};
    HGDIOBJ shown =
        reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(dialog, zorvak::LogoImage, STM_GETIMAGE, IMAGE_BITMAP, 0));
    CHECK(shown != nullptr && GetObjectW(shown, sizeof picture, &picture) != 0);
    CHECK_EQ(picture.bmWidth, zorvak::scaledPixels(150, kMovedDpi));
    CHECK_EQ(picture.bmHeight, zorvak::scaledPixels(123, kMovedDpi));
}

}  // namespace

int wmain() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    zorvak::RunState state;
    zorvak::Win32Program win32(state);
    zorvak::Win32MainDialog& dialog = win32.dialog;
    const zorvak::MessageHandler controller = win32.program.handler();

    Layout first;
    int ticks = 0, ticksAtChange = -1, ticksAtChangeBack = -1;
    bool answered = false, changed = false, changedBack = false, finished = false;
    int positionBefore = -1, rangeBefore = -1;

    const int code = zorvak::startUp(
        state, dialog, [&](zorvak::WindowHandle w, std::uint32_t message, std::uintptr_t first_, std::intptr_t second) {
            const std::intptr_t result = controller(w, message, first_, second);
            HWND window = static_cast<HWND>(w);
            if (message != WM_TIMER || !IsWindow(window)) return result;
            ++ticks;
            HWND bar = GetDlgItem(window, zorvak::UploadProgressBar);
            const int sent = state.conversation.linesSent;
            if (!answered && GetDlgItem(window, zorvak::YesButton) != nullptr) {
                answered = true;
                PostMessageW(window, WM_COMMAND, zorvak::YesButton, 0);
            } else if (!changed && bar != nullptr && sent >= kChangeAtLine) {
                changed = true;
                ticksAtChange = ticks;
                first = layoutOf(window);
                positionBefore = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
                rangeBefore = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
                // Where Windows would put it: the same corner, the client area at 150 %.
                RECT suggested = {0, 0, zorvak::scaledPixels(first.client.right, kMovedDpi),
                                  zorvak::scaledPixels(first.client.bottom, kMovedDpi)};
                AdjustWindowRectEx(&suggested, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE, 0);
                OffsetRect(&suggested, first.window.left - suggested.left, first.window.top - suggested.top);
                std::printf("change to %d DPI at line %d: %.1f ms\n", kMovedDpi, sent,
                            changeDpi(window, kMovedDpi, suggested));
                checkMoved(window, first, suggested);
                CHECK_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), positionBefore);
                CHECK_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), rangeBefore);
            } else if (changed && !changedBack && bar != nullptr && sent >= kChangeBackAtLine) {
                changedBack = true;
                ticksAtChangeBack = ticks;
                // The bar went on from where it was at 150 %.
                CHECK(SendMessageW(bar, PBM_GETPOS, 0, 0) > positionBefore);
                std::printf("change back to 96 DPI at line %d: %.1f ms\n", sent, changeDpi(window, 96, first.window));
                Layout back = layoutOf(window);
                CHECK(sameRect(back.window, first.window));
                CHECK(sameRect(back.client, first.client));
                for (const auto& [id, box] : first.controls) {
                    if (!sameRect(back.controls[id], box)) {
                        std::printf("control %d is not back where it was at 96 DPI\n", id);
                        ++checkFailures();
                    }
                    if (back.fontHeights[id] != first.fontHeights[id]) {
                        std::printf("control %d has font height %ld, was %ld\n", id, back.fontHeights[id],
                                    first.fontHeights[id]);
                        ++checkFailures();
                    }
                }
            } else if (!finished && GetDlgItem(window, zorvak::OkButton) != nullptr) {
                finished = true;
                PostMessageW(window, WM_COMMAND, zorvak::OkButton, 0);
            } else if (ticks > kTickLimit) {
                std::printf("the upgrade did not end\n");
                ++checkFailures();
                DestroyWindow(window);
            }
            return result;
        });

    CHECK_EQ(code, 0);
    CHECK(answered);
    CHECK(changed);
    CHECK(changedBack);
    CHECK(finished);
    // The timer went on through both changes: the lines between them took their ticks.
    CHECK(ticksAtChangeBack > ticksAtChange);
    std::printf("%d ticks in all; %d between the changes\n", ticks, ticksAtChangeBack - ticksAtChange);
    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
