// The stack protector at run time, in-process: the guard is seeded at start-up (neither the value
// it starts with nor the one another process got), and a smashed stack or an oversized fortified
// copy ends the process with STATUS_STACK_BUFFER_OVERRUN instead of letting it go on.
//
//   stack_guard_win32_test          runs the checks, starting itself again for each child below
//   stack_guard_win32_test MODE     a child: guard (exits with its guard folded), smash, overflow
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/wine/win32_check.h"

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

constexpr std::uintptr_t kGuardBeforeSeeding = 0x2B992DDFA200;  // core/stack_guard_win32.cpp
constexpr std::uintptr_t kGuardLowByte = 0xFF;
constexpr DWORD kChildTimeoutInMs = 60000;
constexpr int kSurvived = 0;
constexpr std::size_t kBufferBytes = 16;

// Read at run time, so the compiler cannot see the overrun coming and refuse to build it.
volatile std::size_t overrunBytes = 96;

DWORD foldedGuard() { return static_cast<DWORD>(__stack_chk_guard >> 32) ^ static_cast<DWORD>(__stack_chk_guard >> 8); }

__attribute__((noinline)) void smashStack(std::size_t length) {
    char buffer[kBufferBytes];
    volatile char* bytes = buffer;
    for (std::size_t i = 0; i < length; ++i) bytes[i] = 'x';
}

__attribute__((noinline)) void overflowCopy(std::size_t length) {
    char destination[kBufferBytes];
    static const char source[256] = {};
    std::memcpy(destination, source, length);
    volatile char keep = destination[0];
    (void)keep;
}

DWORD runChild(const wchar_t* mode) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(path) + L"\" " + mode;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("cannot start %ls\n", command.c_str());
        return STILL_ACTIVE;
    }
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, kChildTimeoutInMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("child %ls exited with %#lx\n", mode, code);
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1) {
        const std::wstring mode = argv[1];
        if (mode == L"guard") return static_cast<int>(foldedGuard());
        if (mode == L"smash") smashStack(overrunBytes);
        if (mode == L"overflow") overflowCopy(overrunBytes);
        return kSurvived;
    }
    CHECK(__stack_chk_guard != kGuardBeforeSeeding);
    CHECK_EQ(__stack_chk_guard & kGuardLowByte, 0);
    CHECK(runChild(L"guard") != foldedGuard());
    CHECK_EQ(runChild(L"smash"), STATUS_STACK_BUFFER_OVERRUN);
    CHECK_EQ(runChild(L"overflow"), STATUS_STACK_BUFFER_OVERRUN);
    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
