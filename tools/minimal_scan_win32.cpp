// The least work a port scan can do while it waits, as a yardstick for the program's own idle cost
// (tools/benchmark_idle_scan.py runs both side by side): a 15 ms timer whose every tick either
// tries to open the next of COM1 to COM49, applying the line settings when the open succeeds, or
// makes the one read at the end of an open port's listening window; and the scan bar follows the
// port number.
//
//   minimal_scan [--thread-per-open]
//
// With --thread-per-open every CreateFileW runs on a thread of its own that the tick waits for,
// which shows what starting a thread per open attempt costs on its own.
#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kCaption[] = L"Minimal port scan";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTickInMs = 15;
constexpr int kFirstPort = 1;
constexpr int kLastPort = 49;
constexpr int kLastShortNamePort = 9;
// Ticks an open port is listened to before its one read, as the scan does.
constexpr int kSettleTicks = 35;
constexpr DWORD kBaudRate = 57600;
constexpr BYTE kDataBits = 8;
constexpr DWORD kQueueSizeInBytes = 4096;
constexpr DWORD kReadChunkInBytes = 512;
// The window and the scan bar as the program has them: a smooth bar of 150 x 4 pixels, 0 to 50.
constexpr int kWindowWidth = 500;
constexpr int kWindowHeight = 240;
constexpr int kBarLeft = 200;
constexpr int kBarTop = 170;
constexpr int kBarWidth = 150;
constexpr int kBarHeight = 4;
constexpr int kBarRangeHigh = 50;

struct Scan {
    bool threadPerOpen = false;
    HWND bar = nullptr;
    int port = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    int settleTicks = 0;
};

Scan scan;

struct OpenJob {
    std::wstring name;
    HANDLE result = INVALID_HANDLE_VALUE;
};

HANDLE openDirect(const std::wstring& name) {
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

DWORD WINAPI openOnThread(void* parameter) {
    OpenJob* job = static_cast<OpenJob*>(parameter);
    job->result = openDirect(job->name);
    return 0;
}

HANDLE openPort(const std::wstring& name) {
    if (!scan.threadPerOpen) return openDirect(name);
    OpenJob job;
    job.name = name;
    HANDLE thread = CreateThread(nullptr, 0, openOnThread, &job, 0, nullptr);
    if (thread == nullptr) return INVALID_HANDLE_VALUE;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return job.result;
}

void applySettings(HANDLE handle) {
    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    if (GetCommState(handle, &dcb)) {
        dcb.BaudRate = kBaudRate;
        dcb.ByteSize = kDataBits;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fParity = FALSE;
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        SetCommState(handle, &dcb);
    }
    SetupComm(handle, kQueueSizeInBytes, kQueueSizeInBytes);
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(handle, &timeouts);
}

void readAndClose() {
    DWORD errors = 0;
    COMSTAT status = {};
    if (ClearCommError(scan.handle, &errors, &status) && status.cbInQue > 0) {
        char chunk[kReadChunkInBytes];
        DWORD got = 0;
        ReadFile(scan.handle, chunk, status.cbInQue < kReadChunkInBytes ? status.cbInQue : kReadChunkInBytes, &got,
                 nullptr);
    }
    CloseHandle(scan.handle);
    scan.handle = INVALID_HANDLE_VALUE;
}

void tick() {
    if (scan.handle != INVALID_HANDLE_VALUE) {
        if (scan.settleTicks > 0) {
            scan.settleTicks -= 1;
        } else {
            readAndClose();
        }
    } else {
        scan.port = scan.port >= kLastPort ? kFirstPort : scan.port + 1;
        const std::wstring name =
            (scan.port <= kLastShortNamePort ? L"COM" : L"\\\\.\\COM") + std::to_wstring(scan.port);
        scan.handle = openPort(name);
        if (scan.handle != INVALID_HANDLE_VALUE) {
            applySettings(scan.handle);
            scan.settleTicks = kSettleTicks;
        }
    }
    SendMessageW(scan.bar, PBM_SETPOS, static_cast<WPARAM>(scan.port), 0);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
    case WM_TIMER:
        tick();
        return 0;
    case WM_DESTROY:
        KillTimer(window, kTimerId);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, first, second);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int show) {
    scan.threadPerOpen = std::wcsstr(commandLine, L"--thread-per-open") != nullptr;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"MinimalScan";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"MinimalScan", kCaption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                CW_USEDEFAULT, kWindowWidth, kWindowHeight, nullptr, nullptr, instance, nullptr);
    scan.bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH, kBarLeft, kBarTop,
                               kBarWidth, kBarHeight, window, nullptr, instance, nullptr);
    SendMessageW(scan.bar, PBM_SETRANGE32, 0, kBarRangeHigh);
    ShowWindow(window, show);
    SetTimer(window, kTimerId, kTickInMs, nullptr);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
