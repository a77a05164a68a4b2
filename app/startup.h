// Program start: fills the run state, builds the fixed window and runs it modally.
#pragma once

#include <cstdint>

#include "core/resource_ids.h"
#include "core/run_state.h"
#include "ui/main_dialog.h"

namespace zorvak {

constexpr std::int32_t kDialogWidthInPixels = 500;
constexpr std::int32_t kDialogHeightInPixels = 240;
constexpr const char* kTitleText = "V e l t r a n e";
constexpr const char* kDialogIconName = ZORVAK_RESOURCE_TEXT(ZORVAK_ICON_ID);
constexpr const char* kLogoBitmapName = ZORVAK_RESOURCE_TEXT(ZORVAK_BITMAP_ID);
constexpr Rgb kTitleColor = {0, 0, 140};

FontSpec dialogFontSpec();
FontSpec titleFontSpec();

// Fills the run state (line table, sizes, first phase and step, signature), builds the fixed window
// and shows it modally with the handler; returns the process exit code, always 0.
std::int32_t startUp(RunState& state, MainDialog& dialog, const MessageHandler& handler);

}  // namespace zorvak
