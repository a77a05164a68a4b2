// Program start: fills the run state, builds the fixed window and runs it modally.
#pragma once

#include <cstdint>

#include "core/run_state.h"
#include "ui/main_dialog.h"

namespace zorvak {

// The process's exit code whatever happened: nothing is checked or reported at start-up.
constexpr std::int32_t kExitCode = 0;

// Fills the run state (line table, sizes, first phase and step, signature), builds the fixed window
// and shows it modally with the handler until the dialog ends; returns kExitCode.
std::int32_t startUp(RunState& state, MainDialog& dialog, const MessageHandler& handler);

}  // namespace zorvak
