// The Windows entry point: the program on the Win32 seams.
#include <windows.h>

#include <commctrl.h>

#include "app/dll_search.h"
#include "app/program_win32.h"

namespace {

zorvak::RunState runState;

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
    // Before anything can load a DLL: one planted beside the exe (Downloads) must never stand in for Windows' own.
    zorvak::loadDllsOnlyFromSystem32();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    zorvak::Win32Program win32(runState, instance);
    const int exitCode = win32.program.run();
    // The window is gone; its line in the record may still wait on a file another program holds.
    win32.record.finish(zorvak::kRecordWaitAtEndInMs);
    return exitCode;
}
