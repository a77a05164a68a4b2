// Pixel arithmetic of the dialog layer that does not need the window system.
#pragma once

#include <cstdint>
#include <functional>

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

// How many windows of the program hold a place at once; one opened while all are held takes none
// and opens at place 0.
constexpr std::int32_t kWindowPlaceCount = 64;
constexpr std::int32_t kNoWindowPlace = -1;

// The lowest place n in 0 to kWindowPlaceCount - 1 that take(n) accepts, trying them in order;
// kNoWindowPlace when take accepts none.
std::int32_t takeLowestPlace(const std::function<bool(std::int32_t)>& take);

// Top-left corner of the window at place n. Place 0 is centredOrigin; each later place is one step
// (a title bar's height) right and down of the one before while the window stays in the work area.
// Past its edge, places continue on further diagonals, which start on the work area's top edge
// one step apart from its left, then on its left edge one step apart downwards, and run down and
// right to the edge in the same way. No diagonal lies on the centred one's line, so no two places
// coincide while there are places enough; beyond them, the places count again from 0.
ScreenPoint placeOrigin(const ScreenRect& workArea, std::int32_t outerWidth, std::int32_t outerHeight,
                        std::int32_t step, std::int32_t place);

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
