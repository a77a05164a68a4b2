// Pixel arithmetic of the dialog layer that does not need the window system.
#include "ui/dialog_geometry.h"

namespace zorvak {
namespace {

constexpr std::int32_t kPointsPerInch = 72;

std::int32_t centredStart(std::int32_t low, std::int32_t high, std::int32_t extent) {
    const std::int32_t twice = low + high - extent;
    return twice < 0 ? 0 : twice / 2;
}

}  // namespace

ScreenPoint centredOrigin(const ScreenRect& workArea, std::int32_t outerWidth, std::int32_t outerHeight) {
    return {centredStart(workArea.left, workArea.right, outerWidth),
            centredStart(workArea.top, workArea.bottom, outerHeight)};
}

std::int32_t fontPixelHeight(std::int32_t pointSize, std::int32_t dotsPerInch) {
    const std::int64_t scaled = static_cast<std::int64_t>(pointSize) * dotsPerInch;
    return static_cast<std::int32_t>((scaled + kPointsPerInch / 2) / kPointsPerInch);
}

}  // namespace zorvak
