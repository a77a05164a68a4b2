// Where the program lets Windows look for the DLLs it loads.
#include <windows.h>

#include "app/dll_search.h"

namespace zorvak {
namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

}  // namespace

void loadDllsOnlyFromSystem32() {
    // Looked up, not imported: Windows 7 without update KB2533623 lacks it, and the program must
    // still start there. kernel32 is always loaded, so the lookup itself loads nothing.
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    if (found == nullptr) return;
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace zorvak
