// What the window says, copied to the clipboard, and the window menu's items of the program's own.
#include "ui/window_menu_win32.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ui/wide_text_win32.h"

namespace zorvak {
namespace {

constexpr wchar_t kLabelClass[] = L"Static";
constexpr std::size_t kClassNameLength = 16;

Text narrowAnsi(const std::wstring& wide) {
    if (wide.empty()) return Text();
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    Text text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
    return text;
}

// The buffer has room for the terminator GetWindowTextW writes, and is cut to the count it
// returns, which can be shorter than the length first reported.
std::wstring textOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, &text[0], length + 1)));
    return text;
}

// Only static controls that show text count; the class name is compared without regard to case,
// and a longer name truncated into the buffer cannot equal "Static".
bool isLabel(HWND control) {
    wchar_t className[kClassNameLength] = {};
    if (GetClassNameW(control, className, static_cast<int>(kClassNameLength)) == 0) return false;
    if (lstrcmpiW(className, kLabelClass) != 0) return false;
    // A picture is a static control too; its "text" names a resource.
    const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK;
    return type != SS_BITMAP && type != SS_ICON && type != SS_ENHMETAFILE;
}

}  // namespace

std::vector<Text> windowTextsOf(HWND window) {
    struct Shown {
        RECT place;
        Text text;
    };
    std::vector<Shown> labels;
    for (HWND control = GetWindow(window, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        if (!IsWindowVisible(control) || !isLabel(control)) continue;
        const std::wstring text = textOf(control);
        if (text.empty()) continue;
        RECT place;
        GetWindowRect(control, &place);
        labels.push_back({place, narrowAnsi(text)});
    }
    // Labels are read in rows: top first, then left, so labels at top 40 with lefts 200 and 10
    // come as the one at 10, then 200; full ties keep the child order.
    std::stable_sort(labels.begin(), labels.end(), [](const Shown& a, const Shown& b) {
        return a.place.top != b.place.top ? a.place.top < b.place.top : a.place.left < b.place.left;
    });
    // The caption always comes first, even when empty, unlike the labels, which are skipped when
    // empty.
    std::vector<Text> texts{narrowAnsi(textOf(window))};
    for (const Shown& label : labels) texts.push_back(label.text);
    return texts;
}

void copyToClipboard(HWND window, const Text& text) {
    // Another program may hold the clipboard open for a moment: as a message box does, the copy
    // is not retried, and the beep says it did not happen.
    if (!OpenClipboard(window)) {
        MessageBeep(MB_OK);
        return;
    }
    const std::wstring wide = widenAnsi(text);
    // The count includes the terminating null that c_str supplies, so "abc" takes (3 + 1) * 2 = 8
    // bytes.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool placed = false;
    if (memory != nullptr) {
        if (void* target = GlobalLock(memory)) {
            std::memcpy(target, wide.c_str(), bytes);
            GlobalUnlock(memory);
            // EmptyClipboard must come first: it clears what the clipboard held and makes this
            // window its owner before the text is set.
            placed = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        // The clipboard owns the memory only once SetClipboardData took it.
        if (!placed) GlobalFree(memory);
    }
    CloseClipboard();
    if (!placed) MessageBeep(MB_OK);
}

bool isCopyKey(HWND window, const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != 'C') return false;
    if (message.hwnd != window && !IsChild(window, message.hwnd)) return false;
    // A negative GetKeyState means the key was down when the message was made; with Alt also down,
    // as with AltGr on some layouts, the key is left to the control.
    return GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0;
}

void addToWindowMenu(HWND window, UINT id, const Text& text, bool first) {
    // FALSE gives the window's own copy of the menu to change, not the system's default menu.
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu == nullptr) return;
    if (first) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, id, widenAnsi(text).c_str());
}

void enableInWindowMenu(HWND window, UINT id, bool enabled) {
    HMENU menu = GetSystemMenu(window, FALSE);
    // The item is found by its id, not by its position in the menu.
    if (menu != nullptr) EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace zorvak
