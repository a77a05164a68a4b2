// The program's first act of start-up, in-process: afterwards a DLL asked for by bare name comes
// from System32 alone, never from the planted copies beside this program.
//
//   dll_search_win32_test [unprotected]
//
// dll_search_test.py puts tests/wine/planted_marker.dll beside it under its own name and under the
// names of Windows DLLs that get loaded on demand. "unprotected" skips the start-up call, to show
// what the same loads do without it. Prints what each load found; exits with the number of failed
// checks.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/dll_search.h"
#include "tests/wine/win32_check.h"

namespace {

constexpr int kPlantedMarker = 0x5A8;
// Under its own name nothing but the planted file can answer; the others are Windows' own names.
const wchar_t* const kPlantedName = L"planted_marker.dll";
const wchar_t* const kSystemNames[] = {L"uxtheme.dll", L"version.dll", L"dwmapi.dll", L"cryptbase.dll"};

using MarkerFunction = int (*)();

// 1 when the module is a planted copy, 0 when it is not, -1 when nothing was loaded.
int planted(HMODULE module) {
    if (module == nullptr) return -1;
    const FARPROC marker = GetProcAddress(module, "zorvakPlantedMarker");
    return marker != nullptr &&
                   reinterpret_cast<MarkerFunction>(reinterpret_cast<void (*)()>(marker))() == kPlantedMarker
               ? 1
               : 0;
}

const char* describe(int kind) { return kind == 1 ? "the planted copy" : kind == 0 ? "Windows' own" : "nothing"; }

bool logExists() {
    wchar_t path[MAX_PATH];
    return GetEnvironmentVariableW(L"ZORVAK_PLANTED_LOG", path, MAX_PATH) != 0 &&
           GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool protect = !(argc == 2 && std::wstring(argv[1]) == L"unprotected");
    if (protect) zorvak::loadDllsOnlyFromSystem32();

    const int own = planted(LoadLibraryW(kPlantedName));
    std::printf("note: %ls by bare name: %s\n", kPlantedName, describe(own));
    int plantedLoads = own == 1 ? 1 : 0;
    for (const wchar_t* name : kSystemNames) {
        const int kind = planted(LoadLibraryW(name));
        std::printf("note: %ls by bare name: %s\n", name, describe(kind));
        if (kind == 1) ++plantedLoads;
    }
    std::printf("planted loads: %d\n", plantedLoads);
    if (protect) {
        CHECK_EQ(own, -1);
        CHECK_EQ(plantedLoads, 0);
        CHECK(!logExists());  // no planted DllMain ran
    } else {
        CHECK_EQ(own, 1);
        CHECK(logExists());
    }

    // The planted file is there and loads when asked for from this folder on purpose, and its
    // marker is written: what the protected loads above did not do, they could not have done.
    if (protect) {
        CHECK_EQ(planted(LoadLibraryExW(kPlantedName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR)), 1);
        CHECK(logExists());
    }
    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
