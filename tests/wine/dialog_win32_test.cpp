// The dialog layer on the real window system, checked from inside the process (font handles
// and colours cannot be read from another process under Wine). Runs start-up with the program's
// resources and a handler that examines the window once it is shown, puts a question up and has
// the program take it away, then closes the window from the title bar. Prints every failed check
// and exits with the number of failures.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/handles_win32.h"
#include "image_facts.h"
#include "tests/wine/label_colour.h"
#include "tests/wine/win32_check.h"
#include "ui/fixed_window.h"
#include "ui/main_dialog_win32.h"
#include "ui/phase_screens.h"
#include "ui/user_calls_win32.h"
#include "ui/window_resolution_win32.h"

namespace {

std::wstring widen(const char* text) {
    std::wstring wide;
    for (; *text; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

constexpr UINT_PTR kCheckTimer = 77;
// While the question is up: the program takes it away, or, failing that, Yes ends it.
constexpr UINT_PTR kDismissTimer = 78;
constexpr UINT_PTR kQuestionStuckTimer = 79;
int ticks = 0;
int commandsSeen = 0;
int lastCommand = -1;
int commandsBeforeClose = -1;
int destroysSeen = 0;
int closesSeen = 0;

LOGFONTW fontOf(HWND control) {
    LOGFONTW font = {};
    HFONT handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    CHECK(handle != nullptr);
    if (handle) GetObjectW(handle, sizeof font, &font);
    return font;
}

// Where the pictures go (--capture FOLDER, or the environment's ZORVAK_SCREENS_DIR; none: no
// pictures), and the screen DPI the run must see (--dpi N; 0: any).
std::wstring captureFolder;
int expectedDpi = 0;

void readOptions(int argc, wchar_t** argv) {
    if (const wchar_t* folder = _wgetenv(L"ZORVAK_SCREENS_DIR")) captureFolder = folder;
    for (int i = 1; i < argc; i += 2) {
        const std::wstring option = argv[i];
        if (i + 1 == argc) {
            std::printf("option %ls without its value\n", option.c_str());
            ++checkFailures();
        } else if (option == L"--capture") {
            captureFolder = argv[i + 1];
        } else if (option == L"--dpi") {
            expectedDpi = _wtoi(argv[i + 1]);
        } else {
            std::printf("unknown option %ls\n", option.c_str());
            ++checkFailures();
        }
    }
}

void examineWindow(zorvak::MainDialog& layer, HWND dialog) {
    CHECK(IsWindowVisible(dialog));
    wchar_t caption[128] = {};
    GetWindowTextW(dialog, caption, 128);
    CHECK(std::wstring(caption) == widen(zorvak::kDialogCaption));

    // The window is laid out at 96 DPI: every length is its 96-DPI value scaled to the screen's.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    std::printf("screen DPI: %d\n", dpi);
    if (expectedDpi != 0) CHECK_EQ(dpi, expectedDpi);
    const auto scaled = [dpi](int length) { return MulDiv(length, dpi, 96); };

    RECT client, window, work;
    GetClientRect(dialog, &client);
    GetWindowRect(dialog, &window);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    CHECK_NEAR(client.right, scaled(500), 1);
    CHECK_NEAR(client.bottom, scaled(240), 1);
    const long width = window.right - window.left, height = window.bottom - window.top;
    CHECK_EQ(window.left, work.left + (work.right - work.left - width) / 2);
    CHECK_EQ(window.top, work.top + (work.bottom - work.top - height) / 2);

    // Later windows of the program each take the lowest free place, a title bar's height (the
    // frame above the client area) right and down per place, all inside the work area and none on
    // another; a destroyed window frees its place. Where the work area has no room for the steps
    // (a small screen at a high DPI) places go on along other diagonals, as the layout's tests
    // show; here they must still differ and stay inside.
    POINT clientOrigin = {0, 0};
    ClientToScreen(dialog, &clientOrigin);
    const long titleBar = clientOrigin.y - window.top;
    CHECK(titleBar > 0);
    const bool roomForTwoSteps =
        window.right + 2 * titleBar <= work.right && window.bottom + 2 * titleBar <= work.bottom;
    std::printf("title bar %ld, room for two places on the first diagonal: %d\n", titleBar, roomForTwoSteps ? 1 : 0);
    const auto rectOf = [](HWND other) {
        RECT rect = {};
        GetWindowRect(other, &rect);
        return rect;
    };
    const auto placeOf = [&](HWND other) -> long {
        const RECT rect = rectOf(other);
        CHECK_EQ(rect.left - window.left, rect.top - window.top);
        return titleBar > 0 ? (rect.top - window.top) / titleBar : -1;
    };
    const auto sameCorner = [](const RECT& a, const RECT& b) { return a.left == b.left && a.top == b.top; };
    const auto inside = [&work](const RECT& r) {
        return r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom;
    };
    {
        zorvak::Win32MainDialog second(GetModuleHandleW(nullptr)), third(GetModuleHandleW(nullptr));
        zorvak::Win32MainDialog fourth(GetModuleHandleW(nullptr));
        const auto open = [](zorvak::Win32MainDialog& other) {
            return static_cast<HWND>(other.createDialog(zorvak::kDialogCaption, -1, -1, zorvak::kDialogWidthInPixels,
                                                        zorvak::kDialogHeightInPixels, zorvak::kDialogStyle, 0));
        };
        HWND secondWindow = open(second);
        HWND thirdWindow = open(third);
        const RECT secondRect = rectOf(secondWindow), thirdRect = rectOf(thirdWindow);
        CHECK(inside(secondRect) && inside(thirdRect));
        CHECK(!sameCorner(secondRect, window) && !sameCorner(thirdRect, window) && !sameCorner(secondRect, thirdRect));
        if (roomForTwoSteps) {
            CHECK_EQ(placeOf(secondWindow), 1);
            CHECK_EQ(placeOf(thirdWindow), 2);
        }
        DestroyWindow(secondWindow);
        HWND fourthWindow = open(fourth);
        CHECK(sameCorner(rectOf(fourthWindow), secondRect));
        DestroyWindow(thirdWindow);
        DestroyWindow(fourthWindow);
    }

    // Once the handset is found the caption names its port first.
    layer.setCaption(dialog, zorvak::portCaption(4));
    GetWindowTextW(dialog, caption, 128);
    CHECK(std::wstring(caption) == L"COM4 -" + widen(zorvak::kDialogCaption));
    layer.setCaption(dialog, zorvak::kDialogCaption);

    // The icons at the sizes of the title bar and of Alt+Tab at this resolution.
    const auto iconWidth = [](LRESULT handle) -> long {
        ICONINFO info = {};
        if (handle == 0 || !GetIconInfo(reinterpret_cast<HICON>(handle), &info)) return 0;
        BITMAP picture = {};
        GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof picture, &picture);
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
        return picture.bmWidth;
    };
    CHECK_EQ(iconWidth(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0)), scaled(32));
    CHECK_EQ(iconWidth(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0)), scaled(16));

    const LOGFONTW title = fontOf(GetDlgItem(dialog, zorvak::TitleLabel));
    CHECK_EQ(title.lfHeight, -MulDiv(12, dpi, 72));
    if (dpi == 96) CHECK_EQ(title.lfHeight, -16);
    CHECK_EQ(title.lfWeight, FW_BOLD);
    CHECK(std::wstring(title.lfFaceName) == L"Arial");
    const LOGFONTW dialogFont = fontOf(dialog);
    CHECK_EQ(dialogFont.lfHeight, -MulDiv(10, dpi, 72));
    if (dpi == 96) CHECK_EQ(dialogFont.lfHeight, -13);
    CHECK_EQ(dialogFont.lfWeight, FW_BOLD);
    const LOGFONTW message = fontOf(GetDlgItem(dialog, zorvak::MessageLine1));
    CHECK_EQ(message.lfHeight, dialogFont.lfHeight);

    // The caption's close box is a glyph of Marlett; where Marlett is missing (a Wine prefix
    // without Wine's own fonts) the box shows the letter "r" instead.
    const zorvak::AutoFont marlett(CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET,
                                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                                               L"Marlett"));
    const zorvak::ScreenDc context;
    HGDIOBJ previous = SelectObject(context.get(), marlett.get());
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(context.get(), LF_FACESIZE, face);
    SelectObject(context.get(), previous);
    CHECK(std::wstring(face) == L"Marlett");

    CHECK_EQ(textColourOf(dialog, zorvak::TitleLabel), RGB(0, 0, 140));
    CHECK_EQ(textColourOf(dialog, zorvak::MessageLine1), GetSysColor(COLOR_WINDOWTEXT));  // the platform's

    HWND logo = GetDlgItem(dialog, zorvak::LogoImage);
    RECT logoRect;
    GetWindowRect(logo, &logoRect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&logoRect), 2);
    CHECK_EQ(logoRect.left, scaled(5));
    CHECK_EQ(logoRect.top, scaled(48));
    CHECK_EQ(logoRect.right - logoRect.left, scaled(150));
    CHECK_EQ(logoRect.bottom - logoRect.top, scaled(123));
    BITMAP bitmap = {};
    HGDIOBJ picture = reinterpret_cast<HGDIOBJ>(SendMessageW(logo, STM_GETIMAGE, IMAGE_BITMAP, 0));
    CHECK(picture != nullptr && GetObjectW(picture, sizeof bitmap, &bitmap) != 0);
    // The picture as stored; above 96 DPI it may be drawn from a scaled copy.
    if (dpi == 96) CHECK_EQ(bitmap.bmWidth, 150);
    if (dpi == 96) CHECK_EQ(bitmap.bmHeight, 123);

    // Progress bar: range and position as given; operations on missing ids change nothing.
    HWND bar = GetDlgItem(dialog, zorvak::ScanProgressBar);
    CHECK(bar != nullptr);
    CHECK_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
    CHECK_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 50);
    layer.setProgressRange(dialog, zorvak::ScanProgressBar, 0, 5283);
    layer.setProgressPosition(dialog, zorvak::ScanProgressBar, 2642);
    CHECK_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 5283);
    CHECK_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 2642);
    layer.setControlText(dialog, 999, "nothing");
    layer.removeControl(dialog, 999);
    layer.setProgressPosition(dialog, 999, 3);

    // The default button: the one added last; removing it leaves Enter without a button to press.
    CHECK_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), zorvak::ExitButton);
    layer.addControl(dialog, zorvak::YesButton, zorvak::ControlKind::Button, "Yes", 170, 200, 94, 24, 1, 0);
    CHECK_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), zorvak::YesButton);
    layer.removeControl(dialog, zorvak::YesButton);
    CHECK(GetDlgItem(dialog, zorvak::YesButton) == nullptr);
    CHECK_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), zorvak::kNoDefaultButton);
    layer.addControl(dialog, zorvak::OkButton, zorvak::ControlKind::Button, "OK", 230, 200, 94, 24, 1, 0);
    CHECK_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), zorvak::OkButton);
    // The label text is the 8-bit text widened with the ANSI code page.
    layer.setControlText(dialog, zorvak::MessageLine1, " to version V2.007?\xE9");
    wchar_t text[64] = {};
    GetDlgItemTextW(dialog, zorvak::MessageLine1, text, 64);
    if (GetACP() == 1252) CHECK(std::wstring(text) == L" to version V2.007?\u00E9");
}

// Every text on the window, measured with its control's own font, ends inside the client area:
// the left-aligned labels themselves run past the right edge, so their width proves nothing. A
// centred text (a button's, the line on ports in use) must fit its own box too, or it is cut on
// both sides.
void checkTextsFit(HWND dialog, const char* screen) {
    RECT client;
    GetClientRect(dialog, &client);
    long widest = 0;
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        wchar_t className[32] = {}, text[256] = {};
        GetClassNameW(control, className, 32);
        const int length = GetWindowTextW(control, text, 256);
        if (length == 0 || (lstrcmpiW(className, L"Static") != 0 && lstrcmpiW(className, L"Button") != 0)) continue;
        RECT box;
        GetWindowRect(control, &box);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
        HDC context = GetDC(control);
        HGDIOBJ before = SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        SIZE extent = {};
        GetTextExtentPoint32W(context, text, length, &extent);
        SelectObject(context, before);
        ReleaseDC(control, context);
        // A button centres its text, and so does a label with SS_CENTER.
        const bool centred =
            lstrcmpiW(className, L"Button") == 0 || (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_CENTER;
        const long right = centred ? box.left + (box.right - box.left + extent.cx) / 2 : box.left + extent.cx;
        widest = right > widest ? right : widest;
        const long limit = centred && box.right < client.right ? box.right : client.right;
        // A centred static wraps inside its own box and hides the cut second line: the client area
        // is not enough.
        const bool overBox = centred && extent.cx > box.right - box.left;
        if (right > limit || overBox || extent.cy > box.bottom - box.top) {
            std::printf("%s: text of control %d cut: ends at %ld of %ld, %ld high in %ld\n", screen,
                        GetDlgCtrlID(control), right, limit, extent.cy, box.bottom - box.top);
            ++checkFailures();
        }
    }
    std::printf("%s: the widest text ends at %ld of %ld\n", screen, widest, client.right);
}

// Each screen with its longest texts: the version, the percentage, the wait and every stop reason.
void checkEveryScreenFits(zorvak::MainDialog& layer, zorvak::PhaseScreens& screens, zorvak::RunState& state,
                          HWND dialog) {
    checkTextsFit(dialog, "first screen");
    // The ports in use with the widest names and counts the scan can find: two of three digits
    // named, and every other port of COM1 to COM255 counted.
    const auto widest = [](std::int32_t named) {
        std::vector<std::int32_t> ports = {254, 255};
        for (std::int32_t port = 1; port <= 253 && static_cast<std::int32_t>(ports.size()) < named; ++port)
            ports.push_back(port);
        return ports;
    };
    const auto showLine = [&](const zorvak::SearchSight& sight, const char* what) {
        const zorvak::Text text = zorvak::searchLineText(sight);
        screens.searchLine(text);
        state.shared.searchLineShown = text;
        checkTextsFit(dialog, what);
    };
    for (std::int32_t named : {1, 2, 255}) {
        for (auto kind :
             {&zorvak::PortsInUse::byPrograms, &zorvak::PortsInUse::byWindows, &zorvak::PortsInUse::byOtherUsers}) {
            zorvak::SearchSight sight;
            sight.inUse.*kind = widest(named);
            showLine(sight, "searching, ports in use");
        }
        zorvak::SearchSight talking;
        talking.talking = widest(named);
        showLine(talking, "searching, ports that talk");
        zorvak::SearchSight present;
        present.present = widest(named);
        showLine(present, "searching, ports on this PC");
    }
    // Device Manager's problem codes run from 1 to 57 so far; two digits cover every one to come.
    for (std::uint32_t code = 1; code <= 99; ++code) {
        zorvak::SearchSight adapter;
        adapter.adapter = zorvak::AdapterTrouble{true, false, code};
        showLine(adapter, "searching, an adapter without its driver");
    }
    zorvak::SearchSight disabled;
    disabled.adapter = zorvak::AdapterTrouble{true, true, 22};
    showLine(disabled, "searching, an adapter disabled");
    zorvak::SearchSight none;
    none.noPort = true;
    showLine(none, "searching, no port");
    // A version long in coming, told where the search's line was, at its widest (two minutes less a
    // second), then rewritten as the seconds count.
    screens.versionWaitNotice(119);
    state.shared.versionWaitShownInSeconds = 119;
    checkTextsFit(dialog, "identifying, long wait");
    screens.searchLine("");
    state.shared.searchLineShown.clear();
    state.conversation.handsetVersion = zorvak::kImageVersion;
    screens.questionScreen();
    CHECK(GetDlgItem(dialog, zorvak::SameVersionLabel) != nullptr);
    checkTextsFit(dialog, "question, the same version");
    for (const int id : {zorvak::SameVersionLabel, zorvak::YesButton, zorvak::NoButton})
        layer.removeControl(dialog, id);
    state.conversation.handsetVersion = "V10.05B";
    screens.questionScreen();
    checkTextsFit(dialog, "question");
    state.shared.lineCount = 5283;
    state.shared.phase = zorvak::RunPhase::Uploading;
    screens.uploadScreen();
    screens.sessionEndingNotice();
    checkTextsFit(dialog, "upload held for a session end");
    state.conversation.step = zorvak::ProtocolStep::WaitAck;
    state.conversation.linesSent = 5282;
    screens.progressUpdate();
    checkTextsFit(dialog, "upload");
    screens.waitingNotice(119);
    checkTextsFit(dialog, "long wait");
    state.conversation.ending = zorvak::UploadEnding::LineNotWhole;
    screens.stoppedScreen();
    for (auto ending :
         {zorvak::UploadEnding::HandsetDone, zorvak::UploadEnding::LineNotWhole, zorvak::UploadEnding::PortFailed}) {
        layer.setControlText(dialog, zorvak::UploadStatusLabel, zorvak::stopReasonText(ending));
        checkTextsFit(dialog, "stopped");
    }
    state.conversation.step = zorvak::ProtocolStep::WaitErased;
    layer.setControlText(dialog, zorvak::UploadStatusLabel, "");
    screens.waitingNotice(119);
    checkTextsFit(dialog, "long erase");
}

// ---- Pictures of every screen, for the comparison with the committed 96-DPI references --------

// The rows of a BMP file are padded to a multiple of four bytes.
constexpr int kBmpRowAlignmentInBytes = 4;
constexpr int kBytesPerPixel = 3;
constexpr WORD kBmpSignature = 0x4D42;  // "BM"

// The client area as drawn, painted through before it is read, as an uncompressed 24-bit BMP.
void captureClient(HWND dialog, const char* name) {
    // The focus rectangle shows only once the keyboard has been used (Esc was posted earlier);
    // shown always, the picture does not depend on that, and tells which button has the focus.
    SendMessageW(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT client;
    GetClientRect(dialog, &client);
    const int width = client.right, height = client.bottom;
    const int stride =
        (width * kBytesPerPixel + kBmpRowAlignmentInBytes - 1) / kBmpRowAlignmentInBytes * kBmpRowAlignmentInBytes;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // positive: bottom row first, as BMP files store it
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(stride * height);
    void* bits = nullptr;
    const zorvak::ScreenDc screen;
    zorvak::AutoBitmap picture(
        CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
    CHECK(picture.valid());
    if (!picture.valid()) return;
    HDC memory = CreateCompatibleDC(screen.get());
    HGDIOBJ before = SelectObject(memory, picture.get());
    HDC window = GetDC(dialog);
    CHECK(BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY));
    ReleaseDC(dialog, window);
    GdiFlush();
    SelectObject(memory, before);
    DeleteDC(memory);

    BITMAPFILEHEADER file = {};
    file.bfType = kBmpSignature;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    const std::wstring path = captureFolder + L"\\" + widen(name) + L".bmp";
    FILE* out = _wfopen(path.c_str(), L"wb");
    CHECK(out != nullptr);
    if (out == nullptr) return;
    CHECK(std::fwrite(&file, sizeof file, 1, out) == 1);
    CHECK(std::fwrite(&header, sizeof header, 1, out) == 1);
    CHECK(std::fwrite(bits, header.biSizeImage, 1, out) == 1);
    CHECK(std::fclose(out) == 0);
    std::printf("captured %s: %d x %d\n", name, width, height);
}

// Takes every control of the screens away (title and picture stay, as start-up made them), so
// each picture is built by the program's own calls from the first screen on.
void clearScreens(zorvak::MainDialog& layer, HWND dialog) {
    std::vector<int> ids;
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(control);
        if (id != zorvak::TitleLabel && id != zorvak::LogoImage) ids.push_back(id);
    }
    for (int id : ids) layer.removeControl(dialog, id);
}

constexpr int kScanBarPositionShown = 17;
const char* const kHandsetVersionShown = "V2.005";
constexpr int kLineCountShown = 5283;
constexpr int kLinesSentShown = 2642;
constexpr int kWaitShownInSeconds = 47;

enum class Stage { First, PortsInUse, PortsListed, Question, Upload, LongWait, Stopped, Success };

// The screens as the run controller reaches them, at the fixed values above.
void showStage(zorvak::MainDialog& layer, zorvak::PhaseScreens& screens, zorvak::RunState& state, HWND dialog,
               Stage stage, zorvak::UploadEnding ending = zorvak::UploadEnding::None) {
    clearScreens(layer, dialog);
    screens.initialScreen();
    layer.setProgressPosition(dialog, zorvak::ScanProgressBar, kScanBarPositionShown);
    if (stage == Stage::First) return;
    if (stage == Stage::PortsInUse || stage == Stage::PortsListed) {
        zorvak::SearchSight sight;
        if (stage == Stage::PortsInUse) {
            sight.inUse = zorvak::PortsInUse{{4, 6, 9, 30}, {}, {}};
        } else {
            sight.present = {1, 4};
        }
        state.shared.searchLineShown.clear();
        const zorvak::Text text = zorvak::searchLineText(sight);
        screens.searchLine(text);
        state.shared.searchLineShown = text;
        return;
    }
    state.conversation.handsetVersion = kHandsetVersionShown;
    screens.questionScreen();
    if (stage == Stage::Question) return;
    state.shared.lineCount = kLineCountShown;
    state.conversation.step = zorvak::ProtocolStep::WaitAck;
    state.conversation.linesSent = 0;
    state.shared.phase = zorvak::RunPhase::Uploading;
    screens.uploadScreen();
    if (stage == Stage::Stopped && ending == zorvak::UploadEnding::PortFailedBeforeErase) {
        // The port failed before the erase went out: not a line was sent.
        state.conversation.ending = ending;
        screens.stoppedScreen();
        return;
    }
    state.conversation.linesSent = kLinesSentShown;
    screens.progressUpdate();
    if (stage == Stage::Upload) return;
    if (stage == Stage::LongWait) {
        screens.waitingNotice(kWaitShownInSeconds);
    } else if (stage == Stage::Stopped) {
        state.conversation.ending = ending;
        screens.stoppedScreen();
    } else {
        state.conversation.linesSent = kLineCountShown;
        state.conversation.ending = zorvak::UploadEnding::AllLinesSent;
        screens.progressUpdate();
        screens.successScreen();
    }
}

void captureEveryScreen(zorvak::MainDialog& layer, zorvak::PhaseScreens& screens, zorvak::RunState& state,
                        HWND dialog) {
    struct Shot {
        const char* name;
        Stage stage;
        zorvak::UploadEnding ending;
    };
    const Shot shots[] = {
        {"first", Stage::First, zorvak::UploadEnding::None},
        {"ports-in-use", Stage::PortsInUse, zorvak::UploadEnding::None},
        {"ports-listed", Stage::PortsListed, zorvak::UploadEnding::None},
        {"question", Stage::Question, zorvak::UploadEnding::None},
        {"upload", Stage::Upload, zorvak::UploadEnding::None},
        {"long-wait", Stage::LongWait, zorvak::UploadEnding::None},
        {"stopped-handset-done", Stage::Stopped, zorvak::UploadEnding::HandsetDone},
        {"stopped-line-not-whole", Stage::Stopped, zorvak::UploadEnding::LineNotWhole},
        {"stopped-port-failed", Stage::Stopped, zorvak::UploadEnding::PortFailed},
        {"stopped-before-erase", Stage::Stopped, zorvak::UploadEnding::PortFailedBeforeErase},
        {"success", Stage::Success, zorvak::UploadEnding::None},
    };
    for (const Shot& shot : shots) {
        showStage(layer, screens, state, dialog, shot.stage, shot.ending);
        captureClient(dialog, shot.name);
    }
}

HWND questionOwner = nullptr;
int noCommandsToTheBox = 0;

// Every message sent within this thread: counts the No commands that reach the question box.
LRESULT CALLBACK recordBoxCommands(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == WM_COMMAND && LOWORD(sent->wParam) == IDNO &&
        GetWindow(sent->hwnd, GW_OWNER) == questionOwner) {
        ++noCommandsToTheBox;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The question taken away by the program, as when the upload ends while it is up: the box is sent
// its own No command and ends itself, askYesNo returns false, and the window is enabled and has
// the focus again. The run's timer is held meanwhile, so that no later step runs inside the box.
void questionTakenAway(zorvak::MainDialog& layer, HWND dialog) {
    KillTimer(dialog, kCheckTimer);
    questionOwner = dialog;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, recordBoxCommands, nullptr, GetCurrentThreadId());
    CHECK(hook != nullptr);
    SetTimer(dialog, kDismissTimer, 200, nullptr);
    SetTimer(dialog, kQuestionStuckTimer, 10000, nullptr);
    const bool yes = layer.askYesNo(dialog, "Stop the upgrade?", "Closing now stops the upgrade.");
    KillTimer(dialog, kQuestionStuckTimer);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    questionOwner = nullptr;
    CHECK(!yes);
    CHECK_EQ(noCommandsToTheBox, 1);
    CHECK(IsWindowEnabled(dialog));
    HWND focus = GetFocus();
    CHECK(focus != nullptr && (focus == dialog || IsChild(dialog, focus)));
    CHECK(GetWindow(dialog, GW_ENABLEDPOPUP) == nullptr);
    SetTimer(dialog, kCheckTimer, 50, nullptr);
}

// Windows 10 1607 runs the program aware of each monitor in the first way only, where the frame
// is not scaled with the monitor: the outer size is then measured at the system's resolution,
// and at the frame's own resolution everywhere else (Wine 8 lacks v2 for a thread: the system's
// awareness stands for every other way here).
void frameFollowsTheAwareness() {
    const auto setContext = ZORVAK_USER_CALL(SetThreadDpiAwarenessContext);
    CHECK(setContext != nullptr);
    if (setContext == nullptr) return;
    constexpr DWORD style = WS_CAPTION | WS_SYSMENU;
    // A monitor's resolution other than the system's, at which the two ways differ.
    HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const int otherDpi = systemDpi == 192 ? 96 : 192;
    const DPI_AWARENESS_CONTEXT before = setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    CHECK(before != nullptr);
    CHECK(zorvak::frameAtSystemDpi());
    RECT atSystem = {0, 0, 500, 240};
    CHECK(AdjustWindowRectEx(&atSystem, style, FALSE, 0));
    const RECT v1 = zorvak::outerFor(500, 240, style, 0, otherDpi);
    CHECK(EqualRect(&v1, &atSystem));

    CHECK(setContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE) != nullptr);
    CHECK(!zorvak::frameAtSystemDpi());
    RECT atDouble = {0, 0, 500, 240};
    CHECK(AdjustWindowRectExForDpi(&atDouble, style, FALSE, 0, otherDpi));
    const RECT v2 = zorvak::outerFor(500, 240, style, 0, otherDpi);
    CHECK(EqualRect(&v2, &atDouble));
    // The two ways differ here, so each check above tells them apart.
    CHECK(!EqualRect(&atDouble, &atSystem));
    if (before != nullptr) setContext(before);
}

}  // namespace

int menuCommandsSeen = 0;

std::wstring menuItemText(HMENU menu, int position) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
    return text;
}

// The window menu's items of the program's own: below a separator, after the system's, greyed and
// usable again on request, and chosen they reach the handler as their system command; the window's
// texts read back top to bottom, and a copy lands on the clipboard as Unicode text.
void examineWindowMenuAndCopy(zorvak::MainDialog& layer, HWND dialog) {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    CHECK(menu != nullptr);
    const int before = GetMenuItemCount(menu);
    layer.addWindowMenuItem(dialog, zorvak::kWindowMenuCopyDetails, "Copy details");
    layer.addWindowMenuItem(dialog, zorvak::kWindowMenuShowRecord, "Show the upgrade record");
    CHECK_EQ(GetMenuItemCount(menu), before + 3);
    CHECK(GetMenuItemID(menu, before) == 0 &&
          (GetMenuState(menu, static_cast<UINT>(before), MF_BYPOSITION) & MF_SEPARATOR) != 0);
    CHECK_EQ(GetMenuItemID(menu, before + 1), zorvak::kWindowMenuCopyDetails);
    CHECK(menuItemText(menu, before + 1) == L"Copy details");
    CHECK_EQ(GetMenuItemID(menu, before + 2), zorvak::kWindowMenuShowRecord);
    CHECK(menuItemText(menu, before + 2) == L"Show the upgrade record");
    layer.enableWindowMenuItem(dialog, zorvak::kWindowMenuShowRecord, false);
    CHECK((GetMenuState(menu, zorvak::kWindowMenuShowRecord, MF_BYCOMMAND) & MF_GRAYED) != 0);
    layer.enableWindowMenuItem(dialog, zorvak::kWindowMenuShowRecord, true);
    CHECK((GetMenuState(menu, zorvak::kWindowMenuShowRecord, MF_BYCOMMAND) & MF_GRAYED) == 0);
    SendMessageW(dialog, WM_SYSCOMMAND, zorvak::kWindowMenuCopyDetails, 0);
    CHECK_EQ(menuCommandsSeen, 1);
    CHECK(IsWindow(dialog));

    const std::vector<zorvak::Text> texts = layer.windowTexts(dialog);
    CHECK(texts.size() >= 3);
    if (texts.size() >= 3) {
        CHECK(texts[0] == zorvak::kDialogCaption);
        // The title over the first screen's lines; the picture's name is no text.
        CHECK(texts[1].find("V e l t r a n e") != zorvak::Text::npos);
        // As examineWindow left the first line: its byte beyond ASCII comes back through the code page.
        CHECK(texts[2] == " to version V2.007?\xE9");
        CHECK(texts.back() == "Searching for Zorvak-8...");
        for (const zorvak::Text& text : texts) CHECK(text.find("#2") != 0);
    }
    layer.copyText(dialog, "Copied\r\n\xE9");
    CHECK(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    CHECK(data != nullptr);
    if (data != nullptr) {
        const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
        CHECK(text != nullptr && std::wstring(text) == L"Copied\r\n\u00E9");
        GlobalUnlock(data);
    }
    CloseClipboard();
}

int wmain(int argc, wchar_t** argv) {
    readOptions(argc, argv);
    frameFollowsTheAwareness();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    zorvak::Win32MainDialog layer(GetModuleHandleW(nullptr));
    zorvak::RunState state;
    zorvak::PhaseScreens screens(state.shared, state.conversation, layer);
    HWND seenOnInit = nullptr;
    bool visibleOnInit = true;

    const int code = zorvak::startUp(
        state, layer,
        [&](zorvak::WindowHandle w, std::uint32_t message, std::uintptr_t first, std::intptr_t) -> std::intptr_t {
            HWND dialog = static_cast<HWND>(w);
            switch (message) {
            case WM_INITDIALOG:
                seenOnInit = dialog;
                visibleOnInit = IsWindowVisible(dialog) != FALSE;
                // The program's own first screen.
                screens.initialScreen();
                SetTimer(dialog, kCheckTimer, 50, nullptr);
                break;
            case WM_TIMER:
                if (first == kDismissTimer) {
                    KillTimer(dialog, kDismissTimer);
                    layer.dismissQuestion();
                    break;
                }
                if (first == kQuestionStuckTimer) {
                    std::printf("the question did not go when taken away\n");
                    ++checkFailures();
                    KillTimer(dialog, kQuestionStuckTimer);
                    if (HWND box = GetWindow(dialog, GW_ENABLEDPOPUP)) PostMessageW(box, WM_COMMAND, IDYES, 0);
                    break;
                }
                ++ticks;
                if (ticks == 2) {
                    examineWindow(layer, dialog);
                    examineWindowMenuAndCopy(layer, dialog);
                    // Esc reaches the handler as command 2 and must leave the window as it is.
                    PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 1);
                } else if (ticks == 3) {
                    questionTakenAway(layer, dialog);
                } else if (ticks == 4) {
                    checkEveryScreenFits(layer, screens, state, dialog);
                } else if (ticks == 5 && !captureFolder.empty()) {
                    captureEveryScreen(layer, screens, state, dialog);
                } else if (ticks == 6) {
                    CHECK(IsWindow(dialog));
                    CHECK_EQ(lastCommand, IDCANCEL);
                    // The close box reaches the handler as a close request, not as a command.
                    commandsBeforeClose = commandsSeen;
                    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                } else if (ticks > 200) {
                    std::printf("the close box did not end the dialog\n");
                    ++checkFailures();
                    DestroyWindow(dialog);
                }
                break;
            case WM_CLOSE:
                // The close box reaches the handler as a close request; this one ends at once.
                ++closesSeen;
                layer.endDialog(dialog, 0);
                break;
            case WM_DESTROY:
                ++destroysSeen;
                break;
            case WM_SYSCOMMAND:
                if ((first & 0xFFF0) == zorvak::kWindowMenuCopyDetails) ++menuCommandsSeen;
                break;
            case WM_COMMAND:
                ++commandsSeen;
                lastCommand = static_cast<int>(first & 0xFFFF);
                break;
            default:
                break;
            }
            return 0;
        });

    CHECK_EQ(code, 0);
    CHECK(seenOnInit != nullptr);
    CHECK(!visibleOnInit);  // the handler builds the first screen before the window shows
    CHECK(!IsWindow(seenOnInit));
    CHECK_EQ(commandsSeen, commandsBeforeClose);
    CHECK_EQ(destroysSeen, 1);  // the close box ends the dialog without a command, but not unseen
    CHECK_EQ(closesSeen, 1);    // endDialog's own WM_CLOSE does not reach the handler again
    CHECK_EQ(state.shared.lineCount, zorvak::kImageLineCount);
    CHECK(state.shared.lines.entry(0) == zorvak::kImageFirstLine);  // read from the program's own resource 203
    CHECK(state.shared.lines.entry(zorvak::kImageLineCount - 1) == zorvak::kImageLastLine);
    CHECK(state.shared.lines.entry(zorvak::kImageLineCount).empty());

    // The timer went with the window: a destroyed window takes none.
    CHECK_EQ(layer.startTimer(seenOnInit, 1, 15), 0);
    // No window, no modal loop: the handler is never called.
    bool calledWithoutWindow = false;
    layer.showModal(nullptr, [&](zorvak::WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
        calledWithoutWindow = true;
        return std::intptr_t{0};
    });
    CHECK(!calledWithoutWindow);
    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
