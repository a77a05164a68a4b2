// The dialog operations on the real window system: an in-memory template, child controls,
// colours on WM_CTLCOLORSTATIC and a modal loop through IsDialogMessageW.
#include "ui/main_dialog_win32.h"

#include <commctrl.h>
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "ui/dialog_geometry.h"

namespace zorvak {

// The portable code carries these Windows values as plain numbers; a wrong copy fails here.
static_assert(kMessageInitDialog == WM_INITDIALOG);
static_assert(kMessageCommand == WM_COMMAND);
static_assert(kMessageTimer == WM_TIMER);
static_assert(kMessageDestroy == WM_DESTROY);
static_assert(kMessageClose == WM_CLOSE);
static_assert(kMessageEndSession == WM_ENDSESSION);
static_assert(kMessageSystemCommand == WM_SYSCOMMAND);
static_assert(kSystemCommandClose == SC_CLOSE);
static_assert(LOWORD(0xFFFFFFFF) == kCommandIdMask);
static_assert(kNoDefaultButton == IDOK);
static_assert(kStyleChild == WS_CHILD);
static_assert(kStyleVisible == WS_VISIBLE);
static_assert(kStyleCaption == WS_CAPTION);
static_assert(kStyleSystemMenu == WS_SYSMENU);
static_assert(kStyleTabStop == WS_TABSTOP);
static_assert(kDialogStyleCenter == DS_CENTER);
static_assert(kStaticStyleEditControl == SS_EDITCONTROL);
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
// The window's icons at 96 DPI; at another resolution, the sizes Windows uses there.
constexpr int kBigIconInPixels = 32;
constexpr int kSmallIconInPixels = 16;

HWND asWindow(WindowHandle handle) { return static_cast<HWND>(handle); }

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

// A call of user32 that older Windows lack, looked up so that the program still starts there;
// null where it is missing.
template <typename Function>
Function* userCall(Function* /*declared*/, const char* name) {
    HMODULE user = GetModuleHandleW(L"user32.dll");
    FARPROC found = user != nullptr ? GetProcAddress(user, name) : nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(found));
}
#define ZORVAK_USER_CALL(name) userCall(&name, #name)

// Run as administrator, the window would not hear from a taskbar that runs without. The filter
// exists from Windows 7 on, as the taskbar object does.
void letThroughToElevated(HWND window, UINT message) {
    if (auto filter = ZORVAK_USER_CALL(ChangeWindowMessageFilterEx)) filter(window, message, MSGFLT_ALLOW, nullptr);
}

// The window's own resolution (Windows 10 1607 on); before it, the system's, which is what a
// program aware of the system's resolution only is drawn at.
std::int32_t dpiOf(HWND window) {
    if (auto forWindow = ZORVAK_USER_CALL(GetDpiForWindow)) {
        if (const UINT dpi = forWindow(window); dpi != 0) return static_cast<std::int32_t>(dpi);
    }
    return GetDeviceCaps(ScreenDc().get(), LOGPIXELSY);
}

// The outer size for a client area at the resolution: the frame and title bar of a per-monitor
// aware window are drawn at its monitor's resolution (Windows 10 1607 on).
RECT outerFor(std::int32_t width, std::int32_t height, DWORD style, DWORD extendedStyle, std::int32_t dpi) {
    RECT outer = {0, 0, width, height};
    if (auto forDpi = ZORVAK_USER_CALL(AdjustWindowRectExForDpi)) {
        if (forDpi(&outer, style, FALSE, extendedStyle, static_cast<UINT>(dpi))) return outer;
        outer = RECT{0, 0, width, height};
    }
    AdjustWindowRectEx(&outer, style, FALSE, extendedStyle);
    return outer;
}

// An icon's size in the title bar (small) or for Alt+Tab (big) at the resolution.
int iconPixels(int metric, int layoutPixels, std::int32_t dpi) {
    if (auto forDpi = ZORVAK_USER_CALL(GetSystemMetricsForDpi)) {
        if (const int pixels = forDpi(metric, static_cast<UINT>(dpi)); pixels > 0) return pixels;
    }
    return scaledPixels(layoutPixels, dpi);
}

// Under per-monitor awareness v2 the dialog manager would scale the window and its controls by
// itself on a change of resolution and give every control the dialog's font, on top of this layer
// doing so (Windows 10 1703 on).
void keepDialogManagerOut(HWND window) {
    if (auto dialogBehavior = ZORVAK_USER_CALL(SetDialogDpiChangeBehavior)) {
        dialogBehavior(window, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
    }
}

void keepDialogManagerOutOfControl(HWND control) {
    if (auto controlBehavior = ZORVAK_USER_CALL(SetDialogControlDpiChangeBehavior)) {
        const auto off =
            static_cast<DIALOG_CONTROL_DPI_CHANGE_BEHAVIORS>(DCDC_DISABLE_FONT_UPDATE | DCDC_DISABLE_RELAYOUT);
        controlBehavior(control, off, off);
    }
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

// The picture at the resolution, filtered smoothly (HALFTONE averages the source pixels that each
// new pixel covers), so that it is neither blocky nor jagged; null if it could not be made.
HBITMAP smoothlyScaled(HBITMAP picture, std::int32_t dpi) {
    BITMAP source = {};
    if (GetObjectW(picture, sizeof(source), &source) == 0) return nullptr;
    const int width = scaledPixels(source.bmWidth, dpi);
    const int height = scaledPixels(source.bmHeight, dpi);
    if (width <= 0 || height <= 0) return nullptr;
    const ScreenDc screen;
    AutoMemoryDc from(CreateCompatibleDC(screen.get()));
    AutoMemoryDc to(CreateCompatibleDC(screen.get()));
    HBITMAP scaled = CreateCompatibleBitmap(screen.get(), width, height);
    if (!from.valid() || !to.valid() || scaled == nullptr) {
        if (scaled != nullptr) DeleteObject(scaled);
        return nullptr;
    }
    HGDIOBJ fromBefore = SelectObject(from.get(), picture);
    HGDIOBJ toBefore = SelectObject(to.get(), scaled);
    SetStretchBltMode(to.get(), HALFTONE);
    SetBrushOrgEx(to.get(), 0, 0, nullptr);
    StretchBlt(to.get(), 0, 0, width, height, from.get(), 0, 0, source.bmWidth, source.bmHeight, SRCCOPY);
    SelectObject(to.get(), toBefore);
    SelectObject(from.get(), fromBefore);
    return scaled;
}

ULONGLONG taskbarValue(std::int32_t value) { return static_cast<ULONGLONG>(std::max<std::int32_t>(value, 0)); }

Text clippedFace(const Text& face) { return face.substr(0, FontSpec::kMaxFaceLength); }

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

std::wstring widenAnsi(const Text& text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

Win32MainDialog::Win32MainDialog(HINSTANCE instance)
    : instance_(instance), taskbarButtonCreated_(RegisterWindowMessageW(L"TaskbarButtonCreated")) {}

Win32MainDialog::~Win32MainDialog() { dropTaskbar(); }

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
    if (taskbarButtonCreated_ != 0) letThroughToElevated(window, taskbarButtonCreated_);
    keepDialogManagerOut(window);

    // The layout is in pixels at 96 DPI; the window shows it at the resolution of its monitor.
    dotsPerInch_ = dpiOf(window);
    // The controls get the dialog font at the window's resolution from this layer, which makes it
    // again when the resolution changes; the dialog manager's own stays with the window.
    dialogFont_ = static_cast<HFONT>(createFont(defaultFont_));
    const ScreenRect client = scaledBox(0, 0, width, height, dotsPerInch_);
    const RECT outer =
        outerFor(client.right - client.left, client.bottom - client.top, windowStyle, extendedStyle, dotsPerInch_);
    const std::int32_t outerWidth = outer.right - outer.left;
    const std::int32_t outerHeight = outer.bottom - outer.top;
    ScreenPoint origin = {x, y};
    if ((style & DS_CENTER) != 0) origin = centredOrigin(workAreaOf(window), outerWidth, outerHeight);
    SetWindowPos(window, nullptr, origin.x, origin.y, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    return window;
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
    // The group holds an image for each size Windows asks at 100 to 200 %, so none is stretched.
    // WM_SETICON does not take ownership: an icon must outlive its use, and then be destroyed.
    const struct {
        WPARAM which;
        int pixels;
        AutoIcon& held;
    } sizes[] = {
        {ICON_BIG, iconPixels(SM_CXICON, kBigIconInPixels, dotsPerInch_), bigIcon_},
        {ICON_SMALL, iconPixels(SM_CXSMICON, kSmallIconInPixels, dotsPerInch_), smallIcon_},
    };
    for (const auto& size : sizes) {
        AutoIcon icon(static_cast<HICON>(LoadImageW(instance_, resource, IMAGE_ICON, size.pixels, size.pixels, 0)));
        if (!icon.valid()) continue;
        SendMessageW(window, WM_SETICON, size.which, reinterpret_cast<LPARAM>(icon.get()));
        size.held = std::move(icon);
    }
}

HFONT Win32MainDialog::makeFont(const FontSpec& font, std::int32_t dotsPerInch) {
    LOGFONTW description = {};
    description.lfHeight = -fontPixelHeight(font.pointSize, dotsPerInch);
    description.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    description.lfCharSet = font.charset;
    const std::wstring face = widenAnsi(clippedFace(font.face));
    wcsncpy(description.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectW(&description);
}

FontHandle Win32MainDialog::createFont(const FontSpec& font) {
    AutoFont created(makeFont(font, dotsPerInch_));
    HFONT handle = created.get();
    if (!created.valid()) return nullptr;
    scaledFonts_[handle] = ScaledFont{font, dotsPerInch_, AutoFont()};
    fonts_.push_back(std::move(created));
    return handle;
}

HFONT Win32MainDialog::fontAtWindowDpi(HFONT given) const {
    const auto found = scaledFonts_.find(given);
    if (found == scaledFonts_.end() || !found->second.rescaled.valid()) return given;
    return found->second.rescaled.get();
}

HBITMAP Win32MainDialog::pictureAtWindowDpi(HBITMAP picture) {
    if (picture == nullptr || dotsPerInch_ == kLayoutDotsPerInch) return picture;
    AutoBitmap scaled(smoothlyScaled(picture, dotsPerInch_));
    if (!scaled.valid()) return picture;
    HBITMAP shown = scaled.get();
    scaledPictures_[picture] = std::move(scaled);
    return shown;
}

void Win32MainDialog::placeControl(HWND window, std::int32_t id, const Placement& placement, UINT flags) {
    HWND control = GetDlgItem(window, id);
    if (control == nullptr) return;
    const ScreenRect box = scaledBox(placement.x, placement.y, placement.width, placement.height, dotsPerInch_);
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
    const ScreenRect box = scaledBox(x, y, width, height, dotsPerInch_);
    HWND control = CreateWindowExW(extendedStyle, className, windowText.c_str(), controlStyle, box.left, box.top,
                                   box.right - box.left, box.bottom - box.top, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    if (control == nullptr) return;
    keepDialogManagerOutOfControl(control);
    Placement& placement = placements_[id];
    placement = Placement{kind, x, y, width, height, dialogFont_, nullptr};
    HFONT font = dialogFont_ != nullptr ? fontAtWindowDpi(dialogFont_)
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
                         reinterpret_cast<LPARAM>(pictureAtWindowDpi(placement.picture)));
            bitmaps_.push_back(std::move(bitmap));
        } else {
            const int pixels = iconPixels(SM_CXICON, kBigIconInPixels, dotsPerInch_);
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
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fontAtWindowDpi(given)), TRUE);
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
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    handler_ = nullptr;
}

void Win32MainDialog::endDialog(WindowHandle dialog, std::int32_t /*result*/) {
    HWND window = asWindow(dialog);
    // The handler does not hear this WM_CLOSE: it is the end it asked for, not a request to close.
    ending_ = true;
    SendMessageW(window, WM_CLOSE, 0, 0);
    DestroyWindow(window);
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
    // The box is a dialog of this thread owned by the window; ended here, MessageBoxW returns.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM owner) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(candidate, className, 16);
            if (GetWindow(candidate, GW_OWNER) == reinterpret_cast<HWND>(owner) &&
                std::wcscmp(className, L"#32770") == 0) {
                EndDialog(candidate, IDNO);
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
    wanted_ = TaskbarShown{state, completed, total};
    showTaskbarProgress(asWindow(dialog));
}

void Win32MainDialog::flashUntilInFront(WindowHandle dialog) {
    HWND window = asWindow(dialog);
    if (window == nullptr || GetForegroundWindow() == window) return;
    FLASHWINFO flash = {sizeof(flash), window, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
}

void Win32MainDialog::takeTaskbar(HWND window) {
    // A new button shows no progress; the taskbar says so again when Explorer restarts.
    shown_ = TaskbarShown{};
    if (taskbar_ == nullptr) {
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
    }
    showTaskbarProgress(window);
}

void Win32MainDialog::dropTaskbar() {
    if (taskbar_ != nullptr) {
        taskbar_->Release();
        taskbar_ = nullptr;
    }
    if (comStarted_) {
        CoUninitialize();
        comStarted_ = false;
    }
}

// Only what changed goes to the taskbar: the upload asks on every tick, the button needs to hear
// only when the bar moves or the state turns.
void Win32MainDialog::showTaskbarProgress(HWND window) {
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

void Win32MainDialog::followDpi(HWND window, std::int32_t dotsPerInch, const RECT& suggested) {
    // Windows suggests where the window goes at the new resolution, the cursor's monitor in mind.
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (dotsPerInch <= 0 || dotsPerInch == dotsPerInch_) return;
    dotsPerInch_ = dotsPerInch;
    // One repaint when all is in place: the controls stay (a bar keeps its position and range),
    // only their places, fonts and the picture change.
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    // What the controls show now goes only once they show the new fonts and picture.
    std::vector<AutoFont> previousFonts;
    for (auto& [given, scaled] : scaledFonts_) {
        previousFonts.push_back(std::move(scaled.rescaled));
        scaled.rescaled = AutoFont(scaled.dotsPerInch == dotsPerInch_ ? nullptr : makeFont(scaled.font, dotsPerInch_));
    }
    std::map<HBITMAP, AutoBitmap> previousPictures;
    previousPictures.swap(scaledPictures_);
    for (const auto& [id, placement] : placements_) {
        HWND control = GetDlgItem(window, id);
        if (control == nullptr) continue;
        if (placement.font != nullptr) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fontAtWindowDpi(placement.font)), FALSE);
        }
        if (placement.picture != nullptr) {
            SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
                         reinterpret_cast<LPARAM>(pictureAtWindowDpi(placement.picture)));
        }
        placeControl(window, id, placement, SWP_NOREDRAW);
    }
    loadWindowIcons(window);
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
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
    if (message == taskbarButtonCreated_ && message != 0) {
        takeTaskbar(window);
        return FALSE;
    }
    switch (message) {
    case WM_DESTROY:
        // The button goes with the window, and with it what was taken to draw on it.
        dropTaskbar();
        return FALSE;
    case WM_CTLCOLORSTATIC: {
        const auto look = looks_.find(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        if (look == looks_.end()) return FALSE;
        HDC context = reinterpret_cast<HDC>(wParam);
        if (!look->second.text.platformDefault) {
            const Rgb& rgb = look->second.text.rgb;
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
        return FALSE;
    case WM_CLOSE:
        // The handler has decided (it ends the dialog, or asks first); the default dialog
        // processing would turn the message into an IDCANCEL command.
        return TRUE;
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
