// The fixed part of the window, which stays from start-up to the end: its size, caption, fonts,
// icon, the picture of the handset and the title. Every figure is in pixels at 96 DPI.
#pragma once

#include <cstdint>

#include "core/resource_ids.h"
#include "core/run_state.h"
#include "ui/main_dialog.h"

namespace zorvak {

// The client area; several controls are placed relative to its width.
constexpr std::int32_t kDialogWidthInPixels = 500;
constexpr std::int32_t kDialogHeightInPixels = 240;
constexpr const char* kDialogCaption = " Veltrane     Phone 555-0142";
constexpr const char* kTitleText = "V e l t r a n e";
constexpr Rgb kTitleColor = {0, 0, 140};
constexpr const char* kDialogIconName = ZORVAK_RESOURCE_TEXT(ZORVAK_ICON_ID);
constexpr const char* kLogoBitmapName = ZORVAK_RESOURCE_TEXT(ZORVAK_BITMAP_ID);
// The one-line labels of the fixed window and of the screens: this high, and as wide as the client
// area less this margin, whatever their x (so those that start right of 12 reach past the edge,
// where the window cuts them off; their texts end well inside it).
constexpr std::int32_t kLabelHeightInPixels = 18;
constexpr std::int32_t kLabelMarginInPixels = 12;

// The caption once the handset is found on COMn: the port first, because the taskbar cuts a long
// caption from the right; kDialogCaption's own leading blank separates the two.
Text portCaption(std::int32_t portNumber);

// The dialog's font, which every control gets, and the title's own.
FontSpec dialogFontSpec();
FontSpec titleFontSpec();

// Builds the window hidden from the client size in the shared part, and adds the icon, the
// picture and the title: sets dialogWindow and titleFont.
void buildFixedWindow(SharedState& shared, MainDialog& dialog);

}  // namespace zorvak
