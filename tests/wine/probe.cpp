// Reads and drives another process's window from outside, as a user would see and press it.
//
// WINDOW is the window's exact caption, or program:NAME for the one window of the program whose
// exe's name starts with NAME (a dialog that no window owns, so never its question box), or
// program:NAME:COMn for the one of those whose caption names COMn; the program's caption changes
// once it has found the handset, so the tests find its window by its process.
//
//   probe dump WINDOW           the window and every control, as one JSON object
//   probe list WINDOW           every window that WINDOW selects: caption and outer rectangle
//   probe inuse WINDOW PERIOD_MS COUNT   every window WINDOW selects, COUNT times PERIOD_MS apart:
//                               one JSON line for each line on ports in use seen, then a summary
//   probe click WINDOW ID       BM_CLICK on the button with that id
//   probe focus WINDOW          the id of the control with the keyboard focus (0: the window itself,
//                               -1: none)
//   probe press WINDOW tab|space|return|escape[-down|-up]   the key (or its one half) posted to
//                               the control with the focus, as the keyboard delivers it; prints
//                               the focus it went to
//   probe close WINDOW          the title bar's close (WM_SYSCOMMAND, SC_CLOSE), posted; prints
//                               whether the post went into the window's queue (exit code 5 if not)
//   probe taskbar WINDOW        what a taskbar says once it has made the window's button
//                               ("TaskbarButtonCreated"; Wine's own shell never says it)
//   probe endsession WINDOW [shutdown|restart|cancel]   WM_ENDSESSION(TRUE) as a shutdown (0) or the
//                               Restart Manager (ENDSESSION_CLOSEAPP, then WM_CLOSE) sends it; or
//                               WM_ENDSESSION(FALSE), a session end cancelled after the query
//   probe watch WINDOW MS N     N samples MS apart: reply time of the window, upload bar, status text
//
// Exit code 0 on success, 3 when no window is selected, 6 when several are (but for list), 2 on a
// usage error, 5 when a message could not be posted.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/main_dialog.h"

namespace {

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}

std::string json(const std::wstring& text) {
    std::string out = "\"";
    for (char c : narrow(text)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::wstring windowText(HWND window) {
    wchar_t buffer[1024] = {};
    // WM_GETTEXT with a timeout, so a hung window shows as a hang here rather than a blocked probe.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &ignored);
    return buffer;
}

std::wstring className(HWND window) {
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return buffer;
}

LRESULT ask(HWND window, UINT message, WPARAM first = 0, LPARAM second = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, first, second, SMTO_ABORTIFHUNG, 2000, &result);
    return static_cast<LRESULT>(result);
}

std::string rectJson(RECT r) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "[%ld, %ld, %ld, %ld]", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return buffer;
}

struct ControlList {
    HWND dialog;
    std::string text;
};

BOOL CALLBACK listControl(HWND control, LPARAM parameter) {
    auto* list = reinterpret_cast<ControlList*>(parameter);
    if (GetParent(control) != list->dialog) return TRUE;
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, list->dialog, reinterpret_cast<POINT*>(&r), 2);
    const std::wstring cls = className(control);
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"id\": %d, \"style\": %lu, \"exstyle\": %lu, \"visible\": %s, \"rect\": ", GetDlgCtrlID(control),
                  static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE)),
                  static_cast<unsigned long>(GetWindowLongW(control, GWL_EXSTYLE)),
                  IsWindowVisible(control) ? "true" : "false");
    std::string entry = head + rectJson(r) + ", \"class\": " + json(cls) + ", \"text\": " + json(windowText(control));
    if (lstrcmpiW(cls.c_str(), PROGRESS_CLASSW) == 0) {
        char range[128];
        std::snprintf(range, sizeof range, ", \"range\": [%ld, %ld], \"position\": %ld",
                      static_cast<long>(ask(control, PBM_GETRANGE, TRUE, 0)),
                      static_cast<long>(ask(control, PBM_GETRANGE, FALSE, 0)),
                      static_cast<long>(ask(control, PBM_GETPOS)));
        entry += range;
    }
    if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
        entry += (ask(control, BM_GETSTATE) & BST_PUSHED) != 0 ? ", \"pushed\": true" : ", \"pushed\": false";
    }
    if (lstrcmpiW(cls.c_str(), L"Static") == 0) {
        // SS_BITMAP sizes the control to its bitmap, so the control's rectangle is the picture's.
        // The handle's value tells a picture made again from the one before it.
        const LRESULT bitmap = ask(control, STM_GETIMAGE, IMAGE_BITMAP);
        char shown[96];
        std::snprintf(shown, sizeof shown, ", \"has_bitmap\": %s, \"bitmap\": %lld", bitmap != 0 ? "true" : "false",
                      static_cast<long long>(bitmap));
        entry += shown;
    }
    list->text += (list->text.empty() ? "" : ", ") + entry + "}";
    return TRUE;
}

int dump(HWND window) {
    RECT windowRect, client, work;
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &client);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const LRESULT defaultId = ask(window, DM_GETDEFID);
    ControlList list{window, {}};
    EnumChildWindows(window, listControl, reinterpret_cast<LPARAM>(&list));
    std::printf(
        "{\"caption\": %s, \"class\": %s, \"window\": %s, \"client\": [%ld, %ld, %ld, %ld], \"work_area\": %s, "
        "\"style\": %lu, \"exstyle\": %lu, \"visible\": %s, \"big_icon\": %s, \"small_icon\": %s, "
        "\"default_id\": %d, \"controls\": [%s]}\n",
        json(windowText(window)).c_str(), json(className(window)).c_str(), rectJson(windowRect).c_str(), origin.x,
        origin.y, client.right, client.bottom, rectJson(work).c_str(),
        static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)), IsWindowVisible(window) ? "true" : "false",
        ask(window, WM_GETICON, ICON_BIG) ? "true" : "false", ask(window, WM_GETICON, ICON_SMALL) ? "true" : "false",
        HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : 0, list.text.c_str());
    return 0;
}

int watch(HWND window, int periodMs, int samples) {
    for (int i = 0; i < samples && IsWindow(window); ++i) {
        LARGE_INTEGER frequency, before, after;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&before);
        DWORD_PTR ignored = 0;
        const LRESULT answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        QueryPerformanceCounter(&after);
        const double replyMs =
            1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) / static_cast<double>(frequency.QuadPart);
        HWND bar = GetDlgItem(window, zorvak::UploadProgressBar);
        HWND label = GetDlgItem(window, zorvak::UploadStatusLabel);
        std::printf("{\"t\": %lu, \"answered\": %s, \"reply_ms\": %.2f, \"position\": %ld, \"text\": %s}\n",
                    GetTickCount(), answered ? "true" : "false", replyMs,
                    bar ? static_cast<long>(ask(bar, PBM_GETPOS)) : -1L,
                    label ? json(windowText(label)).c_str() : "null");
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(periodMs));
    }
    return 0;
}

// The window's thread's focus, as the keyboard sees it: the control, the window, or nothing.
HWND focusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

int focusId(HWND window, HWND focus) {
    if (focus == nullptr) return -1;
    if (focus == window) return 0;
    return IsChild(window, focus) ? GetDlgCtrlID(focus) : -1;
}

int focus(HWND window) {
    std::printf("{\"focus\": %d}\n", focusId(window, focusOf(window)));
    return 0;
}

// Keyboard input goes to the focused window, or to the active one when nothing has the focus;
// the dialog's message loop hands it to the dialog manager from there. A name ending in -down or
// -up posts that half of the key alone (Space held down pushes a button without clicking it).
int press(HWND window, const std::wstring& name) {
    const struct {
        const wchar_t* name;
        UINT key;
    } keys[] = {{L"tab", VK_TAB}, {L"space", VK_SPACE}, {L"return", VK_RETURN}, {L"escape", VK_ESCAPE}};
    const std::size_t dash = name.find(L'-');
    const std::wstring half = dash == std::wstring::npos ? L"" : name.substr(dash + 1);
    if (!half.empty() && half != L"down" && half != L"up") return 2;
    UINT key = 0;
    for (const auto& entry : keys) {
        if (name.compare(0, dash, entry.name) == 0) key = entry.key;
    }
    if (key == 0) return 2;
    HWND focused = focusOf(window);
    HWND target = focused != nullptr ? focused : window;
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    bool posted = true;
    const bool down = half != L"up";
    if (down) posted = PostMessageW(target, WM_KEYDOWN, key, scan | 1) && posted;
    // Enter acts on its key-down: the button it pressed may have gone with its screen (Yes) or the
    // whole window (OK) before the key-up is posted, which then has no one to go to. The press is
    // whole once its key-down went; the test watches what it did.
    bool upLost = false;
    if (half != L"down") {
        const bool up = PostMessageW(target, WM_KEYUP, key, scan | 1 | static_cast<LPARAM>(0xC0000000));
        upLost = !up && down && posted && !IsWindow(target);
        posted = (up || upLost) && posted;
    }
    std::printf("{\"focus\": %d, \"posted\": %s, \"up_lost\": %s}\n", focusId(window, focused),
                posted ? "true" : "false", upLost ? "true" : "false");
    return posted ? 0 : 5;
}

// The question box over the window: a visible top-level window that the window owns.
HWND questionBox(HWND window) {
    struct Search {
        HWND owner;
        HWND found;
    } search{window, nullptr};
    EnumWindows(
        [](HWND candidate, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (GetWindow(candidate, GW_OWNER) != s->owner || !IsWindowVisible(candidate)) return TRUE;
            s->found = candidate;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void printJsonText(const wchar_t* text) {
    std::printf("\"");
    for (; *text; ++text) {
        if (*text == L'"' || *text == L'\\') {
            std::printf("\\%c", static_cast<char>(*text));
        } else if (*text == L'\n') {
            std::printf("\\n");
        } else if (*text >= 32 && *text < 127) {
            std::printf("%c", static_cast<char>(*text));
        }
    }
    std::printf("\"");
}

// {"asked": false} or the box's title, its texts and the id of its default button.
int question(HWND window) {
    HWND box = questionBox(window);
    if (box == nullptr) {
        std::printf("{\"asked\": false}\n");
        return 0;
    }
    wchar_t title[256] = {};
    GetWindowTextW(box, title, 256);
    std::printf("{\"asked\": true, \"title\": ");
    printJsonText(title);
    std::printf(", \"texts\": [");
    bool first = true;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[1024] = {};
        if (GetWindowTextW(child, text, 1024) == 0) continue;
        std::printf(first ? "" : ", ");
        printJsonText(text);
        first = false;
    }
    // The default button is the one drawn as such: the box may answer DM_GETDEFID with its own.
    int defaultId = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongW(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) defaultId = GetDlgCtrlID(child);
    }
    std::printf("], \"default\": %d}\n", defaultId);
    return 0;
}

// Asks the window whether the session may end, as Windows does before a shutdown.
int queryEndSession(HWND window) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) return 5;
    std::printf("{\"allowed\": %s}\n", answer != 0 ? "true" : "false");
    return 0;
}

// Ends the session as Windows does after a WM_QUERYENDSESSION. The Restart Manager (restart)
// says ENDSESSION_CLOSEAPP, and since the session goes on, it then sends a GUI program that is
// still there WM_CLOSE; the close is posted here at once, while the program may still be on its way
// out.
// A cancel says, after a WM_QUERYENDSESSION answered yes, that the session does not end after all
// (WM_ENDSESSION with FALSE).
int endSession(HWND window, const std::wstring& how) {
    LPARAM flags = 0;
    WPARAM ends = TRUE;
    if (how == L"restart") {
        flags = ENDSESSION_CLOSEAPP;
    } else if (how == L"cancel") {
        ends = FALSE;
    } else if (how != L"shutdown") {
        return 2;
    }
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, WM_ENDSESSION, ends, flags, SMTO_ABORTIFHUNG, 5000, &ignored)) return 5;
    if (how == L"restart" && IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

// The windows a WINDOW argument selects, in the order EnumWindows gives them.
std::vector<HWND> selectWindows(const std::wstring& selector) {
    static const std::wstring kProgram = L"program:";
    std::vector<HWND> found;
    if (selector.compare(0, kProgram.size(), kProgram) != 0) {
        if (HWND window = FindWindowW(nullptr, selector.c_str())) found.push_back(window);
        return found;
    }
    struct Search {
        std::wstring name, port;
        std::vector<HWND>* found;
    } search{selector.substr(kProgram.size()), L"", &found};
    const std::size_t colon = search.name.find(L':');
    if (colon != std::wstring::npos) {
        search.port = search.name.substr(colon + 1) + L" -";
        search.name.resize(colon);
    }
    EnumWindows(
        [](HWND candidate, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (GetWindow(candidate, GW_OWNER) != nullptr || className(candidate) != L"#32770") return TRUE;
            DWORD id = 0;
            GetWindowThreadProcessId(candidate, &id);
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
            if (process == nullptr) return TRUE;
            wchar_t path[MAX_PATH] = {};
            DWORD size = MAX_PATH;
            const BOOL named = QueryFullProcessImageNameW(process, 0, path, &size);
            CloseHandle(process);
            if (!named) return TRUE;
            const wchar_t* slash = wcsrchr(path, L'\\');
            const std::wstring exe = slash != nullptr ? slash + 1 : path;
            if (_wcsnicmp(exe.c_str(), s->name.c_str(), s->name.size()) != 0) return TRUE;
            if (!s->port.empty() && windowText(candidate).compare(0, s->port.size(), s->port) != 0) return TRUE;
            s->found->push_back(candidate);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return found;
}

// Samples the searching screen's line on ports in use of several windows at once, each sample
// within milliseconds of the others: a line that one pass shows is there for a pass at least.
int inUseLines(const std::vector<HWND>& windows, int periodMs, int samples) {
    int seen = 0;
    int taken = 0;
    for (; taken < samples; ++taken) {
        for (HWND window : windows) {
            if (!IsWindow(window)) continue;
            HWND line = GetDlgItem(window, zorvak::SearchLineLabel);
            if (line == nullptr) continue;
            ++seen;
            std::printf("{\"t\": %lu, \"caption\": %s, \"text\": %s}\n", GetTickCount(),
                        json(windowText(window)).c_str(), json(windowText(line)).c_str());
        }
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(periodMs));
    }
    int alive = 0;
    for (HWND window : windows) alive += IsWindow(window) ? 1 : 0;
    std::printf("{\"samples\": %d, \"windows\": %u, \"alive\": %d, \"lines\": %d}\n", taken,
                static_cast<unsigned>(windows.size()), alive, seen);
    return 0;
}

int list(const std::vector<HWND>& windows) {
    std::printf("{\"windows\": [");
    for (std::size_t i = 0; i < windows.size(); ++i) {
        RECT r;
        GetWindowRect(windows[i], &r);
        std::printf("%s{\"caption\": %s, \"window\": %s}", i == 0 ? "" : ", ", json(windowText(windows[i])).c_str(),
                    rectJson(r).c_str());
    }
    std::printf("]}\n");
    return 0;
}

// What the clipboard holds as Unicode text, as a JSON string (null when it holds none); opened as
// soon as the program that may hold it lets it go, within the limit.
int clipboard(DWORD limitInMs) {
    const ULONGLONG giveUp = GetTickCount64() + limitInMs;
    while (!OpenClipboard(nullptr)) {
        if (GetTickCount64() > giveUp) return 5;
        Sleep(20);
    }
    std::string json = "null";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            json = "\"";
            for (const wchar_t* c = text; *c != 0; ++c) {
                char escaped[8];
                if (*c == L'"' || *c == L'\\') {
                    json += '\\';
                    json += static_cast<char>(*c);
                } else if (*c >= 0x20 && *c < 0x7F) {
                    json += static_cast<char>(*c);
                } else {
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*c));
                    json += escaped;
                }
            }
            json += "\"";
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    std::printf("{\"text\": %s, \"sequence\": %lu}\n", json.c_str(),
                static_cast<unsigned long>(GetClipboardSequenceNumber()));
    return 0;
}

// Ctrl+C as the window's thread sees it: the probe shares that thread's input state, holds Ctrl
// down in it, and posts the C key to the control in focus; Ctrl is let go once the clipboard has
// changed (the copy was made) or the limit has passed.
int copyKey(HWND window, DWORD limitInMs) {
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    const DWORD before = GetClipboardSequenceNumber();
    if (!AttachThreadInput(GetCurrentThreadId(), windowThread, TRUE)) return 5;
    BYTE keys[256];
    GetKeyboardState(keys);
    const BYTE control = keys[VK_CONTROL];
    keys[VK_CONTROL] |= 0x80;
    SetKeyboardState(keys);
    HWND focused = focusOf(window);
    HWND target = focused != nullptr ? focused : window;
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW('C', MAPVK_VK_TO_VSC)) << 16;
    const bool posted = PostMessageW(target, WM_KEYDOWN, 'C', scan | 1) &&
                        PostMessageW(target, WM_KEYUP, 'C', scan | 1 | static_cast<LPARAM>(0xC0000000));
    const ULONGLONG giveUp = GetTickCount64() + limitInMs;
    while (posted && GetClipboardSequenceNumber() == before && GetTickCount64() < giveUp) Sleep(20);
    const bool copied = GetClipboardSequenceNumber() != before;
    keys[VK_CONTROL] = control;
    SetKeyboardState(keys);
    AttachThreadInput(GetCurrentThreadId(), windowThread, FALSE);
    std::printf("{\"posted\": %s, \"copied\": %s}\n", posted ? "true" : "false", copied ? "true" : "false");
    return posted ? 0 : 5;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: probe "
                     "dump|list|inuse|click|focus|press|close|question|answer|wmclose|queryend|endsession|taskbar|"
                     "watch|copykey|syscommand|clipboard "
                     "WINDOW ...\n");
        return 2;
    }
    const std::wstring command = argv[1];
    const std::vector<HWND> windows = selectWindows(argv[2]);
    if (command == L"list") return list(windows);
    if (command == L"inuse" && argc == 5) return inUseLines(windows, _wtoi(argv[3]), _wtoi(argv[4]));
    if (command == L"clipboard") return clipboard(static_cast<DWORD>(_wtoi(argv[2])));
    if (windows.size() != 1) {
        std::printf("{\"found\": false, \"windows\": %u}\n", static_cast<unsigned>(windows.size()));
        return windows.empty() ? 3 : 6;
    }
    HWND window = windows.front();
    if (command == L"dump") return dump(window);
    if (command == L"click" && argc == 4) {
        HWND button = GetDlgItem(window, _wtoi(argv[3]));
        if (button == nullptr) return 4;
        return PostMessageW(button, BM_CLICK, 0, 0) ? 0 : 5;
    }
    if (command == L"focus") return focus(window);
    if (command == L"press" && argc == 4) return press(window, argv[3]);
    if (command == L"close") {
        // A close that never reached the queue must not pass for one the program ignored.
        const BOOL posted = PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        const DWORD error = posted ? 0 : GetLastError();
        std::printf("{\"found\": true, \"posted\": %s, \"error\": %lu, \"tick\": %lu}\n", posted ? "true" : "false",
                    static_cast<unsigned long>(error), static_cast<unsigned long>(GetTickCount()));
        return posted ? 0 : 5;
    }
    if (command == L"question") return question(window);
    if (command == L"answer" && argc == 4) {
        HWND box = questionBox(window);
        HWND button = box != nullptr ? GetDlgItem(box, std::wstring(argv[3]) == L"yes" ? IDYES : IDNO) : nullptr;
        if (button == nullptr) return 4;
        return PostMessageW(button, BM_CLICK, 0, 0) ? 0 : 5;
    }
    if (command == L"wmclose") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 5;
    if (command == L"queryend") return queryEndSession(window);
    if (command == L"endsession") return endSession(window, argc == 4 ? argv[3] : L"shutdown");
    if (command == L"taskbar") {
        PostMessageW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
        return 0;
    }
    if (command == L"copykey" && argc == 4) return copyKey(window, static_cast<DWORD>(_wtoi(argv[3])));
    // A window menu item, chosen: the system command it sends.
    if (command == L"syscommand" && argc == 4) {
        return PostMessageW(window, WM_SYSCOMMAND, static_cast<WPARAM>(_wtoi(argv[3])), 0) ? 0 : 5;
    }
    if (command == L"watch" && argc == 5) return watch(window, _wtoi(argv[3]), _wtoi(argv[4]));
    return 2;
}
