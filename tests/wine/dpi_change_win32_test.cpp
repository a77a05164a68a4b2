// The program on the Win32 seams, upgrading the handset on the port the test maps, with changes
// of resolution sent to its window mid-upload as Windows sends them when the window moves to
// another monitor: 96 -> 144 -> 192 -> 96 -> 144 -> 96 DPI, each first asked as
// WM_GETDPISCALEDSIZE and then sent as WM_DPICHANGED with the window's outer rectangle scaled
// linearly, as Windows suggests it. Checks in-process that the window takes the suggestion's corner
// with the size it answered, that its client area is exactly the layout at each resolution however
// often it moves, that every control, font and the picture are laid out for it, that the upload
// bar keeps its range and position, and that the run's timer goes on. Answers Yes and OK itself.
// Prints every failed check and what each change cost, and exits with the number of failures; the
// handset's side (every line, intact, in order) is checked by dpi_change_test.py.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <vector>

#include "app/program_win32.h"
#include "app/startup.h"
#include "tests/wine/win32_check.h"

namespace {

constexpr int kTickLimit = 20000;

struct Layout {
    RECT window = {};
    RECT client = {};
    std::map<int, RECT> controls;
    std::map<int, LONG> fontHeights;
};

// The window at one resolution, as the 96-DPI layout puts it there (edges scaled and rounded half
// away from zero; fonts from their points; the picture scaled as a whole), written out by hand.
struct Expected {
    int dpi;
    SIZE client;
    LONG titleFontHeight;
    LONG dialogFontHeight;
    SIZE picture;
    std::map<int, RECT> controls;
};

const Expected kAt96 = {96,
                        {500, 240},
                        -16,
                        -13,
                        {150, 123},
                        {{zorvak::LogoImage, {5, 48, 155, 171}},
                         {zorvak::TitleLabel, {26, 8, 514, 26}},
                         {zorvak::MessageLine1, {175, 50, 663, 68}},
                         {zorvak::MessageLine2, {175, 75, 663, 93}},
                         {zorvak::UploadStatusLabel, {140, 160, 628, 178}},
                         {zorvak::UploadProgressBar, {50, 185, 450, 201}}}};
const Expected kAt144 = {144,
                         {750, 360},
                         -24,
                         -20,
                         {225, 185},
                         {{zorvak::LogoImage, {8, 72, 233, 257}},
                          {zorvak::TitleLabel, {39, 12, 771, 39}},
                          {zorvak::MessageLine1, {263, 75, 995, 102}},
                          {zorvak::MessageLine2, {263, 113, 995, 140}},
                          {zorvak::UploadStatusLabel, {210, 240, 942, 267}},
                          {zorvak::UploadProgressBar, {75, 278, 675, 302}}}};
const Expected kAt192 = {192,
                         {1000, 480},
                         -32,
                         -27,
                         {300, 246},
                         {{zorvak::LogoImage, {10, 96, 310, 342}},
                          {zorvak::TitleLabel, {52, 16, 1028, 52}},
                          {zorvak::MessageLine1, {350, 100, 1326, 136}},
                          {zorvak::MessageLine2, {350, 150, 1326, 186}},
                          {zorvak::UploadStatusLabel, {280, 320, 1256, 356}},
                          {zorvak::UploadProgressBar, {100, 370, 900, 402}}}};

// Each move: once this many lines are sent, the window goes to a monitor of that resolution, its
// corner shifted by so much (a monitor beside the first).
struct Move {
    int atLine;
    const Expected* to;
    POINT shift;
};
const Move kMoves[] = {
    {3, &kAt144, {40, 10}}, {6, &kAt192, {-25, 30}}, {9, &kAt96, {0, 0}}, {12, &kAt144, {13, -7}}, {15, &kAt96, {5, 5}},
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

LONG widthOf(const RECT& box) { return box.right - box.left; }
LONG heightOf(const RECT& box) { return box.bottom - box.top; }

// The frame and title bar that Windows draws around a window of the style at the resolution: at
// the monitor's under per-monitor awareness v2, at the system's under v1 (Windows 10 1607, and
// Wine 8, which knows no v2 and takes the manifest's v1). Wine draws the frame at its one
// resolution whatever the message says, so the client area at the new resolution is the outer
// size less this, not what GetClientRect says under Wine.
SIZE frameAt(HWND window, int dpi) {
    RECT outer = {0, 0, 0, 0};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto extendedStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) {
        AdjustWindowRectEx(&outer, style, FALSE, extendedStyle);
    } else {
        AdjustWindowRectExForDpi(&outer, style, FALSE, extendedStyle, static_cast<UINT>(dpi));
    }
    return {widthOf(outer), heightOf(outer)};
}

double millisecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Moves the window as Windows does: asks for its size at the new resolution, then sends the change
// with the outer rectangle scaled linearly from the old resolution. Returns what the change cost on
// the window's thread.
double move(HWND dialog, int fromDpi, const Move& step) {
    const Expected& to = *step.to;
    RECT before;
    GetWindowRect(dialog, &before);
    const SIZE linear = {MulDiv(widthOf(before), to.dpi, fromDpi), MulDiv(heightOf(before), to.dpi, fromDpi)};
    // The size the window asks for is its client area at the new resolution in the frame drawn there.
    const SIZE frame = frameAt(dialog, to.dpi);
    SIZE asked = linear;
    CHECK_EQ(SendMessageW(dialog, WM_GETDPISCALEDSIZE, static_cast<WPARAM>(to.dpi), reinterpret_cast<LPARAM>(&asked)),
             TRUE);
    CHECK_EQ(asked.cx, to.client.cx + frame.cx);
    CHECK_EQ(asked.cy, to.client.cy + frame.cy);
    RECT suggested = {before.left + step.shift.x, before.top + step.shift.y, before.left + step.shift.x + linear.cx,
                      before.top + step.shift.y + linear.cy};
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(to.dpi, to.dpi), reinterpret_cast<LPARAM>(&suggested));
    const double cost = millisecondsSince(start);
    RECT after;
    GetWindowRect(dialog, &after);
    CHECK_EQ(after.left, suggested.left);
    CHECK_EQ(after.top, suggested.top);
    CHECK_EQ(widthOf(after) - frame.cx, to.client.cx);
    CHECK_EQ(heightOf(after) - frame.cy, to.client.cy);
    return cost;
}

// Every control where the layout puts it at the resolution, its font and the picture with it.
void checkLaidOut(HWND dialog, const Expected& expected) {
    Layout now = layoutOf(dialog);
    CHECK_EQ(now.controls.size(), expected.controls.size());
    for (const auto& [id, box] : expected.controls) {
        const auto found = now.controls.find(id);
        if (found == now.controls.end()) {
            std::printf("control %d is gone at %d DPI\n", id, expected.dpi);
            ++checkFailures();
        } else if (!sameRect(found->second, box)) {
            const RECT& got = found->second;
            std::printf("control %d at %d DPI is %ld,%ld,%ld,%ld, expected %ld,%ld,%ld,%ld\n", id, expected.dpi,
                        got.left, got.top, got.right, got.bottom, box.left, box.top, box.right, box.bottom);
            ++checkFailures();
        }
    }
    CHECK_EQ(now.fontHeights[zorvak::TitleLabel], expected.titleFontHeight);
    CHECK_EQ(now.fontHeights[zorvak::MessageLine1], expected.dialogFontHeight);
    CHECK_EQ(now.fontHeights[zorvak::UploadStatusLabel], expected.dialogFontHeight);
    BITMAP picture = {};
    HGDIOBJ shown =
        reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(dialog, zorvak::LogoImage, STM_GETIMAGE, IMAGE_BITMAP, 0));
    CHECK(shown != nullptr && GetObjectW(shown, sizeof picture, &picture) != 0);
    CHECK_EQ(picture.bmWidth, expected.picture.cx);
    CHECK_EQ(picture.bmHeight, expected.picture.cy);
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
    int ticks = 0;
    std::vector<int> ticksAtMove;
    int dpi = 96;
    bool answered = false, finished = false;
    int positionBefore = -1, rangeBefore = -1;

    const int code = zorvak::startUp(
        state, dialog, [&](zorvak::WindowHandle w, std::uint32_t message, std::uintptr_t first_, std::intptr_t second) {
            const std::intptr_t result = controller(w, message, first_, second);
            HWND window = static_cast<HWND>(w);
            if (message != WM_TIMER || !IsWindow(window)) return result;
            ++ticks;
            HWND bar = GetDlgItem(window, zorvak::UploadProgressBar);
            const int sent = state.conversation.linesSent;
            const std::size_t next = ticksAtMove.size();
            if (!answered && GetDlgItem(window, zorvak::YesButton) != nullptr) {
                answered = true;
                PostMessageW(window, WM_COMMAND, zorvak::YesButton, 0);
            } else if (next < std::size(kMoves) && bar != nullptr && sent >= kMoves[next].atLine) {
                const Move& step = kMoves[next];
                if (next == 0) {
                    first = layoutOf(window);
                    checkLaidOut(window, kAt96);
                } else {
                    // The bar went on from where it was before the last move.
                    CHECK(SendMessageW(bar, PBM_GETPOS, 0, 0) > positionBefore);
                }
                ticksAtMove.push_back(ticks);
                positionBefore = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
                rangeBefore = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
                std::printf("change from %d to %d DPI at line %d: %.1f ms\n", dpi, step.to->dpi, sent,
                            move(window, dpi, step));
                dpi = step.to->dpi;
                checkLaidOut(window, *step.to);
                CHECK_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), positionBefore);
                CHECK_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), rangeBefore);
                if (dpi == 96) {
                    // Wine's own resolution: its client area is measured, and is the first.
                    const Layout back = layoutOf(window);
                    CHECK(sameRect(back.client, first.client));
                    CHECK_EQ(widthOf(back.window), widthOf(first.window));
                    CHECK_EQ(heightOf(back.window), heightOf(first.window));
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
    CHECK_EQ(ticksAtMove.size(), std::size(kMoves));
    CHECK(finished);
    std::printf("%d ticks in all; %d between the first move and the last\n", ticks,
                ticksAtMove.empty() ? 0 : ticksAtMove.back() - ticksAtMove.front());
    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
