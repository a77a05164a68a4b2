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

// Top-left corner that centres a window of the given outer size in the work area; 0 on an
// axis where the window is larger than the room it would be centred in.
ScreenPoint centredOrigin(const ScreenRect& workArea, std::int32_t outerWidth, std::int32_t outerHeight);

// Character height in pixels of a font of the given size: points x dots per inch / 72, rounded.
std::int32_t fontPixelHeight(std::int32_t pointSize, std::int32_t dotsPerInch);

}  // namespace zorvak
