// The Windows entry point: wires the platform implementations to the core and runs the dialog.
#include <windows.h>

#include <commctrl.h>

#include "app/dll_search.h"
#include "app/run_controller.h"
#include "app/startup.h"
#include "core/clock_win32.h"
#include "protocol/reply_assembler.h"
#include "protocol/upgrade_conversation.h"
#include "serial/detection_scan.h"
#include "serial/serial_channel_win32.h"
#include "ui/main_dialog_win32.h"
#include "ui/phase_screens.h"

namespace {

zorvak::RunState runState;

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
    // Before anything can load a DLL: one planted beside the exe (Downloads) must never stand in for Windows' own.
    zorvak::loadDllsOnlyFromSystem32();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    zorvak::Win32MainDialog dialog(instance);
    zorvak::Win32SerialChannel serial;
    zorvak::Win32Clock clock;
    zorvak::DetectionScan scan(runState.scan, runState.shared, serial,
                               [](std::int32_t milliseconds) { Sleep(milliseconds); });
    zorvak::ReplyAssembler assembler(runState.reply, runState.scan, serial);
    zorvak::UpgradeConversation conversation(runState.conversation, runState.scan, runState.shared, serial, assembler,
                                             clock);
    zorvak::PhaseScreens screens(runState.shared, runState.conversation, dialog);
    zorvak::RunController controller(runState.shared, runState, dialog, serial, scan, conversation, screens, clock);

    return zorvak::startUp(
        runState, dialog,
        [&controller](zorvak::WindowHandle window, std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
            return controller.handleMessage(window, message, first, second);
        });
}
