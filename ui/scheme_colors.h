// Colours that stay readable in whatever scheme the user has chosen: WCAG 2's contrast ratio, the
// colour a label with a colour of its own is drawn in, and the picture's box in the face colour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/main_dialog.h"

namespace zorvak {

// WCAG 2's least contrast for normal text (success criterion 1.4.3, level AA).
constexpr double kMinimumTextContrast = 4.5;

// WCAG 2's relative luminance: 0 for black to 1 for white, from the sRGB channels linearised.
double relativeLuminance(Rgb colour);
// WCAG 2's contrast ratio of two colours, the lighter's luminance first: 1 to 21, either order.
double contrastRatio(Rgb first, Rgb second);

// The colour a label with a colour of its own is drawn in on the face colour: its own where that
// reads at kMinimumTextContrast or more and high contrast is off, else the system's window-text
// colour, which the dialog's other labels get.
Rgb readableTextColor(Rgb own, Rgb face, Rgb windowText, bool highContrast);

// Every pixel of the box colour becomes the face colour; the rest stay. The pixels are a 32-bit
// DIB's (blue in the low byte, then green, red and an unused byte), which is read as and left 0,
// so that no control takes the picture for one with an alpha channel.
void swapBoxColor(std::uint32_t* pixels, std::size_t count, Rgb box, Rgb face);

}  // namespace zorvak
