// The dialog operations on the real window system: an in-memory template, child controls,
// colours on WM_CTLCOLORSTATIC and a modal loop through IsDialogMessageW.
#include "ui/main_dialog_win32.h"

#include <commctrl.h>
#include <dbt.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "ui/dialog_geometry.h"
#include "ui/scheme_colors.h"
#include "ui/wide_text_win32.h"
#include "ui/window_menu_win32.h"

namespace zorvak {

// The portable code carries these Windows values as plain numbers; a wrong copy fails here.
static_assert(kMessageInitDialog == WM_INITDIALOG);
static_assert(kMessageCommand == WM_COMMAND);
static_assert(kMessageTimer == WM_TIMER);
static_assert(kMessageDestroy == WM_DESTROY);
static_assert(kMessageClose == WM_CLOSE);
static_assert(kMessageEndSession == WM_ENDSESSION);
static_assert(kMessageQueryEndSession == WM_QUERYENDSESSION);
static_assert(kMessageDeviceChange == WM_DEVICECHANGE);
static_assert(kDeviceNodesChanged == DBT_DEVNODES_CHANGED);
static_assert(kMessageCensusDone == WM_APP + 1);
static_assert(kEndSessionCloseApp == ENDSESSION_CLOSEAPP);
static_assert(kEndSessionCritical == ENDSESSION_CRITICAL);
static_assert(kEndSessionLogoff == ENDSESSION_LOGOFF);
static_assert(kMessageSystemCommand == WM_SYSCOMMAND);
static_assert(kSystemCommandClose == SC_CLOSE);
static_assert(kWindowMenuCopyDetails < SC_SIZE && (kWindowMenuCopyDetails & 0xF) == 0);
static_assert(kWindowMenuShowRecord < SC_SIZE && (kWindowMenuShowRecord & 0xF) == 0);
static_assert(LOWORD(0xFFFFFFFF) == kCommandIdMask);
static_assert(kNoDefaultButton == IDOK);
static_assert(kStyleChild == WS_CHILD);
static_assert(kStyleVisible == WS_VISIBLE);
static_assert(kStyleCaption == WS_CAPTION);
static_assert(kStyleSystemMenu == WS_SYSMENU);
static_assert(kStyleTabStop == WS_TABSTOP);
static_assert(kDialogStyleCenter == DS_CENTER);
static_assert(kStaticStyleEditControl == SS_EDITCONTROL);
static_assert(kStaticStyleCenter == SS_CENTER);
static_assert(kProgressStyleSmooth == PBS_SMOOTH);
static_assert(kButtonStyleDefault == BS_DEFPUSHBUTTON);
static_assert(kDialogStyle == (WS_CAPTION | WS_SYSMENU | DS_CENTER));
static_assert(kChildVisibleStyle == (WS_CHILD | WS_VISIBLE));
static_assert(kScanBarStyle == (WS_CHILD | WS_VISIBLE | PBS_SMOOTH));
static_assert(kUploadBarStyle == (WS_CHILD | WS_VISIBLE));
static_assert(kLabelStyle == SS_EDITCONTROL);
static_assert(kButtonStyle == (WS_TABSTOP | BS_DEFPUSHBUTTON));

namespace {

constexpr DWORD kAlwaysControlStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD kAddedDialogStyle = DS_SETFONT | DS_3DLOOK | DS_NOFAILCREATE;
constexpr WORD kBoldWeight = FW_BOLD;
constexpr WORD kNormalWeight = FW_NORMAL;

HWND asWindow(WindowHandle handle) { return static_cast<HWND>(handle); }

// Whether the user has a high-contrast theme on; asked each time, never kept.
bool highContrastOn() {
    HIGHCONTRASTW contrast = {};
    contrast.cbSize = sizeof(contrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) != FALSE &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// The work area of the window's own monitor: the desktop less the task bar, on that monitor.
ScreenRect workAreaOf(HWND window) {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return {monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
    }
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left, work.top, work.right, work.bottom};
}

// "#202" names the integer resource 202; anything else is a string name.
std::wstring resourceName(const Text& name, LPCWSTR* pointer) {
    std::wstring wide = widenAnsi(name);
    if (name.size() > 1 && name[0] == '#') {
        *pointer = MAKEINTRESOURCEW(static_cast<WORD>(std::stoul(name.substr(1))));
    } else {
        *pointer = nullptr;
    }
    return wide;
}

// A DLGTEMPLATEEX without controls: DS_SETFONT needs the extended form to carry a weight.
std::vector<WORD> dialogTemplate(DWORD style, DWORD extendedStyle, const FontSpec& font) {
    std::vector<WORD> words;
    auto pushDword = [&words](DWORD value) {
        words.push_back(LOWORD(value));
        words.push_back(HIWORD(value));
    };
    auto pushString = [&words](const std::wstring& text) {
        for (wchar_t c : text) words.push_back(static_cast<WORD>(c));
        words.push_back(0);
    };
    words.push_back(1);       // dlgVer
    words.push_back(0xFFFF);  // signature
    pushDword(0);             // helpID
    pushDword(extendedStyle);
    pushDword(style);
    words.push_back(0);  // cDlgItems
    words.push_back(0);  // x
    words.push_back(0);  // y
    words.push_back(0);  // cx
    words.push_back(0);  // cy
    words.push_back(0);  // no menu
    words.push_back(0);  // default dialog class
    words.push_back(0);  // empty title; the caption is set afterwards
    words.push_back(static_cast<WORD>(font.pointSize));
    words.push_back(font.bold ? kBoldWeight : kNormalWeight);
    words.push_back(static_cast<WORD>(font.charset) << 8);  // italic 0, charset
    pushString(widenAnsi(clippedFace(font.face)));
    return words;
}

}  // namespace

Win32MainDialog::Win32MainDialog(HINSTANCE instance) : instance_(instance) {}

Win32MainDialog::~Win32MainDialog() = default;

void Win32MainDialog::setDefaultFont(const FontSpec& font) { defaultFont_ = font; }

WindowHandle Win32MainDialog::createDialog(const Text& caption, std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height, std::uint32_t style, std::uint32_t extendedStyle) {
    const DWORD windowStyle = (style | kAddedDialogStyle) & ~static_cast<DWORD>(WS_VISIBLE);
    std::vector<WORD> words = dialogTemplate(windowStyle, extendedStyle, defaultFont_);
    // DLGTEMPLATEEX must be DWORD-aligned; vector<WORD> storage from new is.
    HWND window = CreateDialogIndirectParamW(instance_, reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), nullptr,
                                             &Win32MainDialog::dialogProcedure, reinterpret_cast<LPARAM>(this));
    if (window == nullptr) return nullptr;
    SetWindowTextW(window, widenAnsi(caption).c_str());
    taskbarButton_.letThrough(window);
    keepDialogManagerOut(window);

    // The layout is in pixels at 96 DPI; the window shows it at the resolution of its monitor.
    resolution_.startAt(windowDpi(window));
    // The controls get the dialog font at the window's resolution from this layer, which makes it
    // again when the resolution changes; the dialog manager's own stays with the window.
    dialogFont_ = resolution_.createFont(defaultFont_);
    frame_ = Frame{width, height, windowStyle, extendedStyle};
    const SIZE outer = outerSizeAt(resolution_.dpi());
    ScreenPoint origin = {x, y};
    if ((style & DS_CENTER) != 0) {
        // Windows opened side by side for several handsets would all centre on top of each other:
        // each holds a place, and a later one opens a title bar's height right and down of the last.
        const std::int32_t titleBarHeight = -outerFor(0, 0, windowStyle, extendedStyle, resolution_.dpi()).top;
        origin = placeOrigin(workAreaOf(window), outer.cx, outer.cy, titleBarHeight, place_.take());
    }
    SetWindowPos(window, nullptr, origin.x, origin.y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    return window;
}

void Win32MainDialog::setCaption(WindowHandle dialog, const Text& caption) {
    if (HWND window = asWindow(dialog)) SetWindowTextW(window, widenAnsi(caption).c_str());
}

void Win32MainDialog::setDialogIcon(WindowHandle dialog, const Text& name) {
    iconName_ = name;
    loadWindowIcons(asWindow(dialog));
}

void Win32MainDialog::loadWindowIcons(HWND window) {
    if (window == nullptr || iconName_.empty()) return;
    LPCWSTR id = nullptr;
    const std::wstring wide = resourceName(iconName_, &id);
    LPCWSTR resource = id != nullptr ? id : wide.c_str();
    // The group holds an image for each size Windows asks at 100 to 350 %, so none is stretched.
    // WM_SETICON does not take ownership: an icon must outlive its use, and then be destroyed.
    const struct {
        WPARAM which;
        int pixels;
        AutoIcon& held;
    } sizes[] = {
        {ICON_BIG, iconPixels(SM_CXICON, kBigIconInPixels, resolution_.dpi()), bigIcon_},
        {ICON_SMALL, iconPixels(SM_CXSMICON, kSmallIconInPixels, resolution_.dpi()), smallIcon_},
    };
    for (const auto& size : sizes) {
        AutoIcon icon(static_cast<HICON>(LoadImageW(instance_, resource, IMAGE_ICON, size.pixels, size.pixels, 0)));
        if (!icon.valid()) continue;
        SendMessageW(window, WM_SETICON, size.which, reinterpret_cast<LPARAM>(icon.get()));
        size.held = std::move(icon);
    }
}

FontHandle Win32MainDialog::createFont(const FontSpec& font) { return resolution_.createFont(font); }

void Win32MainDialog::placeControl(HWND window, std::int32_t id, const Placement& placement, UINT flags) {
    HWND control = GetDlgItem(window, id);
    if (control == nullptr) return;
    const ScreenRect box = scaledBox(placement.x, placement.y, placement.width, placement.height, resolution_.dpi());
    // An image takes its picture's size; only its corner is laid out.
    const UINT sizeFlag = placement.kind == ControlKind::Image ? SWP_NOSIZE : 0;
    SetWindowPos(control, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | sizeFlag | flags);
}

void Win32MainDialog::addControl(WindowHandle dialog, std::int32_t id, ControlKind kind, const Text& text,
                                 std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::uint32_t style, std::uint32_t extendedStyle) {
    HWND parent = asWindow(dialog);
    LPCWSTR className = WC_STATICW;
    DWORD controlStyle = style | kAlwaysControlStyle;
    std::wstring windowText = widenAnsi(text);
    switch (kind) {
    case ControlKind::Label:
        break;
    case ControlKind::Button:
        className = WC_BUTTONW;
        break;
    case ControlKind::Image:
        controlStyle |= SS_BITMAP;
        windowText.clear();
        break;
    case ControlKind::ProgressBar:
        className = PROGRESS_CLASSW;
        windowText.clear();
        break;
    }
    const ScreenRect box = scaledBox(x, y, width, height, resolution_.dpi());
    HWND control = CreateWindowExW(extendedStyle, className, windowText.c_str(), controlStyle, box.left, box.top,
                                   box.right - box.left, box.bottom - box.top, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    if (control == nullptr) return;
    keepDialogManagerOutOfControl(control);
    Placement& placement = placements_[id];
    placement = Placement{kind, x, y, width, height, dialogFont_, nullptr};
    HFONT font = dialogFont_ != nullptr ? resolution_.fontAtDpi(dialogFont_)
                                        : reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0));
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (kind == ControlKind::Button) {
        SendMessageW(parent, DM_SETDEFID, static_cast<WPARAM>(id), 0);
        // The keyboard focus goes with the default button, so Enter and Space press the same one.
        // Left where it was, it would drop to the first tab stop (Yes) when its own button goes
        // or the window is activated again, and Enter would then answer Yes.
        SendMessageW(parent, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    } else if (kind == ControlKind::Image) {
        LPCWSTR resource = nullptr;
        const std::wstring name = resourceName(text, &resource);
        if (resource == nullptr) resource = name.c_str();
        // SS_BITMAP sizes the control to the bitmap, so the width and height given do not matter.
        // A static control does not free the image it is given; the dialog layer keeps it.
        AutoBitmap bitmap(static_cast<HBITMAP>(LoadImageW(instance_, resource, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
        if (bitmap.valid()) {
            // Its own size at 96 DPI, scaled with it at any other resolution.
            placement.picture = bitmap.get();
            SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
                         reinterpret_cast<LPARAM>(resolution_.pictureShown(placement.picture)));
            bitmaps_.push_back(std::move(bitmap));
        } else {
            const int pixels = iconPixels(SM_CXICON, kBigIconInPixels, resolution_.dpi());
            AutoIcon icon(static_cast<HICON>(LoadImageW(instance_, resource, IMAGE_ICON, pixels, pixels, 0)));
            if (icon.valid()) {
                SetWindowLongPtrW(control, GWL_STYLE, (controlStyle & ~static_cast<DWORD>(SS_TYPEMASK)) | SS_ICON);
                SendMessageW(control, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon.get()));
                icons_.push_back(std::move(icon));
            }
        }
    }
}

void Win32MainDialog::removeControl(WindowHandle dialog, std::int32_t id) {
    HWND window = asWindow(dialog);
    if (HWND control = GetDlgItem(window, id)) {
        // A removed default button must not stay the target of Enter: the dialog manager would go on
        // sending its command (No during the upload would close the port half-way).
        const LRESULT defaultId = SendMessageW(window, DM_GETDEFID, 0, 0);
        if (HIWORD(defaultId) == DC_HASDEFID && LOWORD(defaultId) == id) {
            SendMessageW(window, DM_SETDEFID, kNoDefaultButton, 0);
        }
        DestroyWindow(control);
        looks_.erase(id);
        placements_.erase(id);
    }
}

void Win32MainDialog::setControlText(WindowHandle dialog, std::int32_t id, const Text& text) {
    if (HWND control = GetDlgItem(asWindow(dialog), id)) SetWindowTextW(control, widenAnsi(text).c_str());
}

void Win32MainDialog::setControlFont(WindowHandle dialog, std::int32_t id, FontHandle font) {
    if (HWND control = GetDlgItem(asWindow(dialog), id)) {
        HFONT given = static_cast<HFONT>(font);
        const auto placed = placements_.find(id);
        if (placed != placements_.end()) placed->second.font = given;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(resolution_.fontAtDpi(given)), TRUE);
    }
}

void Win32MainDialog::setControlColors(WindowHandle dialog, std::int32_t id, TextColor text, Background background) {
    if (HWND control = GetDlgItem(asWindow(dialog), id)) {
        looks_[id] = ControlLook{text, background};
        InvalidateRect(control, nullptr, TRUE);
    }
}

void Win32MainDialog::setProgressRange(WindowHandle dialog, std::int32_t id, std::int32_t low, std::int32_t high) {
    if (HWND control = GetDlgItem(asWindow(dialog), id)) SendMessageW(control, PBM_SETRANGE32, low, high);
}

void Win32MainDialog::setProgressPosition(WindowHandle dialog, std::int32_t id, std::int32_t position) {
    if (HWND control = GetDlgItem(asWindow(dialog), id)) {
        SendMessageW(control, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }
}

void Win32MainDialog::showModal(WindowHandle dialog, MessageHandler handler) {
    HWND window = asWindow(dialog);
    if (window == nullptr) return;
    SetForegroundWindow(window);
    handler_ = std::move(handler);
    if (handler_) handler_(dialog, WM_INITDIALOG, reinterpret_cast<std::uintptr_t>(window), 0);
    ShowWindow(window, SW_SHOW);
    MSG message;
    while (IsWindow(window)) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        // A dialog's own keys would take Ctrl+C from the control in focus; a message box copies its
        // texts with it, and so does this window, through its window menu's item.
        if (isCopyKey(window, message)) {
            SendMessageW(window, WM_SYSCOMMAND, kWindowMenuCopyDetails, 0);
            continue;
        }
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // endDialog's wake, when the loop saw the window gone first, is not left for a later loop.
    PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    handler_ = nullptr;
}

void Win32MainDialog::endDialog(WindowHandle dialog, std::int32_t /*result*/) {
    HWND window = asWindow(dialog);
    // The handler does not hear this WM_CLOSE: it is the end it asked for, not a request to close.
    ending_ = true;
    SendMessageW(window, WM_CLOSE, 0, 0);
    DestroyWindow(window);
    // Ended from a message sent by another thread (WM_ENDSESSION comes from the system), the window
    // goes inside GetMessage, which returns only with a posted message: without one, the loop
    // would wait on a window that is gone and the process would never end. A question box's own
    // loop may be the one waiting then, and it would take any other message for itself; WM_QUIT
    // ends that loop and is posted again for the next one out, as every modal loop does.
    PostQuitMessage(0);
}

std::vector<Text> Win32MainDialog::windowTexts(WindowHandle dialog) {
    HWND window = asWindow(dialog);
    return window != nullptr ? windowTextsOf(window) : std::vector<Text>();
}

void Win32MainDialog::copyText(WindowHandle dialog, const Text& text) { copyToClipboard(asWindow(dialog), text); }

void Win32MainDialog::addWindowMenuItem(WindowHandle dialog, std::uint32_t id, const Text& text) {
    if (HWND window = asWindow(dialog)) addToWindowMenu(window, id, text, windowMenuItems_++ == 0);
}

void Win32MainDialog::enableWindowMenuItem(WindowHandle dialog, std::uint32_t id, bool enabled) {
    if (HWND window = asWindow(dialog)) enableInWindowMenu(window, id, enabled);
}

bool Win32MainDialog::askYesNo(WindowHandle dialog, const Text& title, const Text& question) {
    HWND window = asWindow(dialog);
    if (window == nullptr) return false;
    questionOwner_ = window;
    questionDismissed_ = false;
    // A message box runs a loop of its own that goes on dispatching the owner's timer, so the
    // run's ticks continue while the question is up; No is the default button.
    const int answer = MessageBoxW(window, widenAnsi(question).c_str(), widenAnsi(title).c_str(),
                                   MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    questionOwner_ = nullptr;
    return answer == IDYES && !questionDismissed_;
}

void Win32MainDialog::dismissQuestion() {
    if (questionOwner_ == nullptr) return;
    questionDismissed_ = true;
    // The box is a dialog of this thread owned by the window. EndDialog is documented for a
    // dialog's own procedure only: the box is sent its No command, as its button sends it, and
    // ends itself; MessageBoxW then returns, with the window enabled and active again.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM owner) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(candidate, className, 16);
            if (GetWindow(candidate, GW_OWNER) == reinterpret_cast<HWND>(owner) &&
                std::wcscmp(className, L"#32770") == 0) {
                SendMessageW(candidate, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(candidate, IDNO)));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(questionOwner_));
}

void Win32MainDialog::blockShutdown(WindowHandle dialog, bool blocked, const Text& reason) {
    HWND window = asWindow(dialog);
    shutdownBlocked_ = blocked;
    if (blocked) {
        ShutdownBlockReasonCreate(window, widenAnsi(reason).c_str());
    } else {
        ShutdownBlockReasonDestroy(window);
    }
}

std::int32_t Win32MainDialog::startTimer(WindowHandle dialog, std::int32_t timerId, std::int32_t periodInMs) {
    return static_cast<std::int32_t>(
        SetTimer(asWindow(dialog), static_cast<UINT_PTR>(timerId), static_cast<UINT>(periodInMs), nullptr));
}

void Win32MainDialog::stopTimer(WindowHandle dialog, std::int32_t timerId) {
    KillTimer(asWindow(dialog), static_cast<UINT_PTR>(timerId));
}

void Win32MainDialog::keepAwake(bool held) {
    SetThreadExecutionState(held ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED : ES_CONTINUOUS);
}

void Win32MainDialog::setTaskbarProgress(WindowHandle dialog, TaskbarProgress state, std::int32_t completed,
                                         std::int32_t total) {
    taskbarButton_.setProgress(asWindow(dialog), state, completed, total);
}

void Win32MainDialog::flashUntilInFront(WindowHandle dialog) { zorvak::flashUntilInFront(asWindow(dialog)); }

SIZE Win32MainDialog::outerSizeAt(std::int32_t dotsPerInch) const {
    return zorvak::outerSizeAt(frame_.layoutWidth, frame_.layoutHeight, frame_.style, frame_.extendedStyle,
                               dotsPerInch);
}

void Win32MainDialog::followDpi(HWND window, std::int32_t dotsPerInch, const RECT& suggested) {
    // Windows suggests where the window goes at the new resolution, the cursor's monitor in mind.
    // Its size there is the outer rectangle scaled linearly, but the frame and title bar do not
    // scale so: only the corner is taken, and the size is the layout's at the new resolution.
    const SIZE outer = outerSizeAt(dotsPerInch > 0 ? dotsPerInch : resolution_.dpi());
    SetWindowPos(window, nullptr, suggested.left, suggested.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    if (dotsPerInch <= 0 || dotsPerInch == resolution_.dpi()) return;
    // One repaint when all is in place: the controls stay (a bar keeps its position and range),
    // only their places, fonts and the picture change.
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    // What the controls show now goes only once they show the new fonts and picture.
    const ResolutionAssets::Retired previous = resolution_.changeTo(dotsPerInch);
    for (const auto& [id, placement] : placements_) {
        HWND control = GetDlgItem(window, id);
        if (control == nullptr) continue;
        if (placement.font != nullptr) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(resolution_.fontAtDpi(placement.font)), FALSE);
        }
        if (placement.picture != nullptr) {
            SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
                         reinterpret_cast<LPARAM>(resolution_.pictureShown(placement.picture)));
        }
        placeControl(window, id, placement, SWP_NOREDRAW);
    }
    loadWindowIcons(window);
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void Win32MainDialog::followScheme(HWND window) {
    // What the picture showed goes only once it shows the new one.
    const ResolutionAssets::Retired previous = resolution_.changeScheme();
    for (const auto& [id, placement] : placements_) {
        if (placement.picture == nullptr) continue;
        if (HWND control = GetDlgItem(window, id)) {
            SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
                         reinterpret_cast<LPARAM>(resolution_.pictureShown(placement.picture)));
        }
    }
    // The face, the frame and every label's colours are asked for again as they are drawn.
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

INT_PTR CALLBACK Win32MainDialog::dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        return TRUE;
    }
    auto* self = reinterpret_cast<Win32MainDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self != nullptr ? self->handle(window, message, wParam, lParam) : FALSE;
}

INT_PTR Win32MainDialog::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE && ending_) return TRUE;
    if (handler_) {
        const std::intptr_t result = handler_(window, message, wParam, lParam);
        if (result != 0) {
            SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }
    if (message == taskbarButton_.createdMessage() && message != 0) {
        taskbarButton_.take(window);
        return FALSE;
    }
    switch (message) {
    case WM_DESTROY:
        // The button goes with the window, and with it what was taken to draw on it.
        taskbarButton_.drop();
        place_.release();
        return FALSE;
    case WM_CTLCOLORSTATIC: {
        const auto look = looks_.find(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        if (look == looks_.end()) return FALSE;
        HDC context = reinterpret_cast<HDC>(wParam);
        if (!look->second.text.platformDefault) {
            // Contrast themes and classic schemes set the face colour themselves, most of them
            // black: a colour of the program's own is kept only where it can still be read.
            const Rgb rgb = readableTextColor(look->second.text.rgb, systemColor(COLOR_BTNFACE),
                                              systemColor(COLOR_WINDOWTEXT), highContrastOn());
            SetTextColor(context, RGB(rgb.red, rgb.green, rgb.blue));
        }
        if (look->second.background == Background::FaceColor) {
            SetBkColor(context, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    }
    case WM_SYSCOMMAND:
        // The low four bits of a system command are the system's own. The close box, Alt+F4 and
        // Close on the system menu become the same request as a close from another program.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            SendMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
        }
        // The program's own items, below the system's ids: the handler has acted on them.
        if ((wParam & 0xFFF0) < 0xF000) return TRUE;
        return FALSE;
    case WM_CLOSE:
        // The handler has decided (it ends the dialog, or asks first); the default dialog
        // processing would turn the message into an IDCANCEL command.
        return TRUE;
    case WM_GETDPISCALEDSIZE: {
        // Asked before a change of resolution, so that Windows picks the suggested rectangle
        // for the size the window will take rather than the old one scaled linearly. A dialog
        // answers through DWLP_MSGRESULT: TRUE says the size was given.
        const std::int32_t dotsPerInch = static_cast<std::int32_t>(wParam);
        if (dotsPerInch <= 0) return FALSE;
        *reinterpret_cast<SIZE*>(lParam) = outerSizeAt(dotsPerInch);
        SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_SYSCOLORCHANGE:
        // Windows sends this to top-level windows only, and asks them to pass it on to the common
        // controls, which keep brushes and colours of their own.
        for (HWND control = GetWindow(window, GW_CHILD); control != nullptr;
             control = GetWindow(control, GW_HWNDNEXT)) {
            SendMessageW(control, WM_SYSCOLORCHANGE, wParam, lParam);
        }
        followScheme(window);
        return FALSE;
    case WM_SETTINGCHANGE:
        if (wParam == SPI_SETHIGHCONTRAST) followScheme(window);
        return FALSE;
    case WM_THEMECHANGED:
        followScheme(window);
        return FALSE;
    case WM_DPICHANGED:
        // The window moved to a monitor of another resolution, or the user changed its scaling.
        followDpi(window, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return TRUE;
    case WM_QUERYENDSESSION:
        // A dialog answers through DWLP_MSGRESULT: FALSE asks Windows to wait, and shows the
        // reason given; returning 0 here would let the default processing answer yes.
        if (!shutdownBlocked_) return FALSE;
        SetWindowLongPtrW(window, DWLP_MSGRESULT, FALSE);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace zorvak
