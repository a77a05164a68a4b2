// The Windows entry point: wires the platform implementations to the core and runs the dialog.
#include <windows.h>

#include <commctrl.h>

#include "app/run_controller.h"
#include "app/startup.h"
#include "protocol/reply_assembler.h"
#include "protocol/upgrade_conversation.h"
#include "serial/detection_scan.h"
#include "serial/serial_channel_win32.h"
#include "ui/main_dialog_win32.h"
#include "ui/phase_screens.h"

namespace {

zorvak::RunState runState;

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

void loadDllsOnlyFromSystem32() {
    // Looked up, not imported: Windows 7 without update KB2533623 lacks it, and the program must
    // still start there. kernel32 is always loaded, so the lookup itself loads nothing.
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    if (found == nullptr) return;
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
    // Run from a Downloads folder, the program must never load a DLL planted beside it under the
    // name of one Windows loads on demand (uxtheme.dll for common controls 6, version.dll, ...).
    loadDllsOnlyFromSystem32();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    zorvak::Win32MainDialog dialog(instance);
    zorvak::Win32SerialChannel serial;
    zorvak::DetectionScan scan(runState, serial, [](std::int32_t milliseconds) { Sleep(milliseconds); });
    zorvak::ReplyAssembler assembler(runState, serial);
    zorvak::UpgradeConversation conversation(runState, serial, assembler);
    zorvak::PhaseScreens screens(runState, dialog);
    zorvak::RunController controller(runState, dialog, serial, scan, conversation, screens);

    return zorvak::startUp(
        runState, dialog,
        [&controller](zorvak::WindowHandle window, std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
            return controller.handleMessage(window, message, first, second);
        });
}
