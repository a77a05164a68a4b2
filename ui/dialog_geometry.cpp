// Pixel arithmetic of the dialog layer that does not need the window system.
#include "ui/dialog_geometry.h"

namespace zorvak {
namespace {

constexpr std::int32_t kPointsPerInch = 72;

// Centred in low..high; a window larger than the room starts at its start, so that the title bar
// stays on the monitor and in its work area. Counted from low, because a monitor left of or above
// the primary one has negative coordinates.
std::int32_t centredStart(std::int32_t low, std::int32_t high, std::int32_t extent) {
    const std::int32_t room = high - low - extent;
    return room < 0 ? low : low + room / 2;
}

}  // namespace

ScreenPoint centredOrigin(const ScreenRect& workArea, std::int32_t outerWidth, std::int32_t outerHeight) {
    return {centredStart(workArea.left, workArea.right, outerWidth),
            centredStart(workArea.top, workArea.bottom, outerHeight)};
}

std::int32_t scaledPixels(std::int32_t layoutPixels, std::int32_t dotsPerInch) {
    const std::int64_t scaled = static_cast<std::int64_t>(layoutPixels) * dotsPerInch;
    const std::int64_t half = kLayoutDotsPerInch / 2;
    return static_cast<std::int32_t>(scaled >= 0 ? (scaled + half) / kLayoutDotsPerInch
                                                 : -((-scaled + half) / kLayoutDotsPerInch));
}

ScreenRect scaledBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     std::int32_t dotsPerInch) {
    return {scaledPixels(x, dotsPerInch), scaledPixels(y, dotsPerInch), scaledPixels(x + width, dotsPerInch),
            scaledPixels(y + height, dotsPerInch)};
}

std::int32_t fontPixelHeight(std::int32_t pointSize, std::int32_t dotsPerInch) {
    const std::int64_t scaled = static_cast<std::int64_t>(pointSize) * dotsPerInch;
    return static_cast<std::int32_t>((scaled + kPointsPerInch / 2) / kPointsPerInch);
}

}  // namespace zorvak
