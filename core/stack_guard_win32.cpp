// The stack protector's guard word and failure handlers, so the hardened program needs no libssp,
// whose guard seeding would add ADVAPI32 (CryptGenRandom) to the system DLLs the exe imports.
#include <windows.h>

#include <cstdint>

namespace {

// Low byte zero: a runaway string copy stops at the guard instead of reproducing it.
constexpr std::uintptr_t kGuardTerminatorMask = ~static_cast<std::uintptr_t>(0xFF);
constexpr std::uintptr_t kGuardBeforeSeeding = 0x2B992DDFA200;
constexpr unsigned kTickCountShiftInBits = 24;
constexpr unsigned kHighWordShiftInBits = 32;

[[noreturn]] void failFast(unsigned code) {
    // Fast fail ends the process at once, past every exception handler, and leaves Windows Error
    // Reporting the reason; Windows 7 has no such interrupt, so there the process is terminated.
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
        asm volatile("int $0x29" : : "c"(code) : "memory");
    }
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}

}  // namespace

extern "C" {

std::uintptr_t __stack_chk_guard = kGuardBeforeSeeding;

[[noreturn]] void __stack_chk_fail() { failFast(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE); }

// What a fortified C library call reaches when its destination is smaller than the data.
[[noreturn]] void __chk_fail() { failFast(FAST_FAIL_RANGE_CHECK_FAILURE); }

}  // extern "C"

namespace {

// Seeded from what Windows' own compiler seeds its stack cookie with (time, counters, process
// and thread ids) plus two addresses that ASLR moves. The seeding runs before any protected
// function of the program and must not be protected itself: it changes the guard it would check.
__attribute__((constructor(101), no_stack_protector)) void seedStackGuard() {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    std::uintptr_t seed = (static_cast<std::uintptr_t>(now.dwHighDateTime) << kHighWordShiftInBits) | now.dwLowDateTime;
    seed ^= static_cast<std::uintptr_t>(counter.QuadPart);
    seed ^= static_cast<std::uintptr_t>(GetCurrentProcessId()) << kHighWordShiftInBits;
    seed ^= GetCurrentThreadId();
    seed ^= static_cast<std::uintptr_t>(GetTickCount64()) << kTickCountShiftInBits;
    seed ^= reinterpret_cast<std::uintptr_t>(&now);
    seed ^= reinterpret_cast<std::uintptr_t>(&__stack_chk_guard) << kHighWordShiftInBits;
    __stack_chk_guard = seed & kGuardTerminatorMask;
}

}  // namespace
