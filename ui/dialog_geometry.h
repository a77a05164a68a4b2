// Pixel arithmetic of the dialog layer that does not need the window system.
#pragma once

#include <cstdint>

namespace zorvak {

struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Top-left corner that centres a window of the given outer size in its monitor's work area; the
// work area's own edge on an axis where the window is larger than the room.
ScreenPoint centredOrigin(const ScreenRect& workArea, std::int32_t outerWidth, std::int32_t outerHeight);

// The resolution the layout is written for: at it, a layout pixel is a screen pixel.
constexpr std::int32_t kLayoutDotsPerInch = 96;

// Character height in pixels of a font of the given size: points x dots per inch / 72, rounded.
// Fonts are sized from their points at the window's resolution, never by scaling a pixel height
// taken at another one, which would round twice.
std::int32_t fontPixelHeight(std::int32_t pointSize, std::int32_t dotsPerInch);

// The one rounding rule of the scaled layout: a layout coordinate at dotsPerInch, to the nearest
// pixel, halves away from zero (as MulDiv rounds). The identity at kLayoutDotsPerInch.
std::int32_t scaledPixels(std::int32_t layoutPixels, std::int32_t dotsPerInch);

// A box of the layout at dotsPerInch. Its edges are scaled, not its size, so that boxes that meet
// in the layout still meet, and a box's size is what its edges leave.
ScreenRect scaledBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t dotsPerInch);

}  // namespace zorvak
