// The program on the Win32 seams: the exe's, and that of every Win32 test that runs the program.
#pragma once

#include <windows.h>

#include "app/program.h"
#include "app/record_writer_win32.h"
#include "core/clock_win32.h"
#include "serial/device_census_win32.h"
#include "serial/serial_channel_win32.h"
#include "ui/main_dialog_win32.h"

namespace zorvak {

struct Win32Program {
    explicit Win32Program(RunState& state, HINSTANCE instance = GetModuleHandleW(nullptr))
        : dialog(instance),
          program(
              state, dialog, serial, census, clock,
              [](std::int32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }, record) {}
    Win32Program(const Win32Program&) = delete;
    Win32Program& operator=(const Win32Program&) = delete;

    // First made, last gone: the record's line is written after the window has ended.
    Win32RecordWriter record;
    Win32MainDialog dialog;
    Win32SerialChannel serial;
    Win32DeviceCensus census;
    Win32Clock clock;
    Program program;
};

}  // namespace zorvak
