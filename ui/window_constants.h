// Windows values the portable code hands to the dialog layer, each written once here;
// main_dialog_win32.cpp checks every one against <windows.h> so a wrong copy fails the build.
#pragma once

#include <cstdint>

namespace zorvak {

// Window messages the run controller acts on.
constexpr std::uint32_t kMessageInitDialog = 0x0110;  // WM_INITDIALOG
constexpr std::uint32_t kMessageCommand = 0x0111;     // WM_COMMAND
constexpr std::uint32_t kMessageTimer = 0x0113;       // WM_TIMER
constexpr std::uint32_t kMessageDestroy = 0x0002;     // WM_DESTROY
// A request to close the window: the close box, Alt+F4, Close on the system menu, or another
// program (taskkill without /F, Task Manager's End task).
constexpr std::uint32_t kMessageClose = 0x0010;  // WM_CLOSE
// The close box, Alt+F4 and Close on the system menu first come as this system command.
constexpr std::uint32_t kMessageSystemCommand = 0x0112;  // WM_SYSCOMMAND
constexpr std::uintptr_t kSystemCommandClose = 0xF060;   // SC_CLOSE
// The window menu's own items: a system command's low four bits are the system's, and ids from
// 0xF000 are its own commands.
constexpr std::uint32_t kSystemCommandMask = 0xFFF0;
constexpr std::uint32_t kWindowMenuCopyDetails = 0x0100;
constexpr std::uint32_t kWindowMenuShowRecord = 0x0110;
// Windows ends the session (shut down, restart, sign out), or an installer's Restart Manager
// closes the program and the session goes on; a first parameter other than 0 says it really ends.
constexpr std::uint32_t kMessageEndSession = 0x0016;  // WM_ENDSESSION
// Windows asks whether the session may end. A yes is final: the session end follows whatever the
// other programs answer, after Windows may have shown its list of those that ask to wait for
// seconds, or the end is cancelled (the session end with a first parameter of 0).
constexpr std::uint32_t kMessageQueryEndSession = 0x0011;  // WM_QUERYENDSESSION
// What a session end's second parameter may combine (0: a shut down or restart): the program is
// closed for an installer, the end is forced, the user signs out.
constexpr std::uint32_t kEndSessionCloseApp = 0x00000001;  // ENDSESSION_CLOSEAPP
constexpr std::uint32_t kEndSessionCritical = 0x40000000;  // ENDSESSION_CRITICAL
constexpr std::uint32_t kEndSessionLogoff = 0x80000000;    // ENDSESSION_LOGOFF

// Windows tells every top-level window that devices came, went or changed (first parameter
// DBT_DEVNODES_CHANGED); the program's own census worker posts its result as a private message.
constexpr std::uint32_t kMessageDeviceChange = 0x0219;    // WM_DEVICECHANGE
constexpr std::uintptr_t kDeviceNodesChanged = 0x0007;    // DBT_DEVNODES_CHANGED
constexpr std::uint32_t kMessageCensusDone = 0x8000 + 1;  // WM_APP + 1

// A command message carries the control's id in the low word of its first parameter.
constexpr std::uint32_t kCommandIdMask = 0xFFFF;

// What the dialog's default button falls back to when the default button is removed: the
// platform's OK command, which no control of this window carries, so Enter then does nothing.
constexpr std::int32_t kNoDefaultButton = 1;  // IDOK

// Window and control style bits.
constexpr std::uint32_t kStyleChild = 0x40000000;          // WS_CHILD
constexpr std::uint32_t kStyleVisible = 0x10000000;        // WS_VISIBLE
constexpr std::uint32_t kStyleCaption = 0x00C00000;        // WS_CAPTION
constexpr std::uint32_t kStyleSystemMenu = 0x00080000;     // WS_SYSMENU
constexpr std::uint32_t kStyleTabStop = 0x00010000;        // WS_TABSTOP
constexpr std::uint32_t kDialogStyleCenter = 0x0800;       // DS_CENTER
constexpr std::uint32_t kStaticStyleEditControl = 0x2000;  // SS_EDITCONTROL
constexpr std::uint32_t kStaticStyleCenter = 0x0001;       // SS_CENTER
constexpr std::uint32_t kProgressStyleSmooth = 0x01;       // PBS_SMOOTH
constexpr std::uint32_t kButtonStyleDefault = 0x01;        // BS_DEFPUSHBUTTON

constexpr std::uint32_t kDialogStyle = kStyleCaption | kStyleSystemMenu | kDialogStyleCenter;
constexpr std::uint32_t kChildVisibleStyle = kStyleChild | kStyleVisible;
// Tab goes from button to button only: a label has nothing to do with the keyboard, and a tab
// stop on each would put three of them before Yes.
constexpr std::uint32_t kLabelStyle = kStaticStyleEditControl;
// A line whose text is centred in the client area, whatever its length.
constexpr std::uint32_t kCentredLabelStyle = kStaticStyleEditControl | kStaticStyleCenter;
constexpr std::uint32_t kButtonStyle = kStyleTabStop | kButtonStyleDefault;
constexpr std::uint32_t kScanBarStyle = kChildVisibleStyle | kProgressStyleSmooth;
constexpr std::uint32_t kUploadBarStyle = kChildVisibleStyle;

}  // namespace zorvak
