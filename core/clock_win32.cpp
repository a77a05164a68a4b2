// The clock on Windows: the system's tick count since start-up.
#include "core/clock_win32.h"

#include <windows.h>

namespace zorvak {

// The 64-bit count never wraps (the 32-bit one does after 49.7 days of uptime).
std::int64_t Win32Clock::nowInMs() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace zorvak
