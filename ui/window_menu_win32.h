// What the window says, copied to the clipboard, and the window menu's items of the program's own.
#pragma once

#include <windows.h>

#include <vector>

#include "core/text.h"

namespace zorvak {

// The caption, then the visible labels' texts from top to bottom, empty ones left out.
std::vector<Text> windowTextsOf(HWND window);
// CF_UNICODETEXT on the clipboard; a beep, and nothing copied, when the clipboard cannot be had.
void copyToClipboard(HWND window, const Text& text);
// Ctrl+C, as a message box takes it: the C key pressed with Ctrl and without Alt, in the window.
bool isCopyKey(HWND window, const MSG& message);
// The first item of the program's own goes below a separator.
void addToWindowMenu(HWND window, UINT id, const Text& text, bool first);
void enableInWindowMenu(HWND window, UINT id, bool enabled);

}  // namespace zorvak
