// Pixel arithmetic of the dialog layer that does not need the window system.
#include "ui/dialog_geometry.h"

#include <algorithm>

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

// One diagonal of places: its first corner and how many places it holds.
struct Diagonal {
    ScreenPoint start;
    std::int32_t length = 0;
};

// The diagonals of places in order, each given to visit until it returns false. last is the
// lowest and rightmost corner that keeps the window in the work area.
template <typename Visit>
void forEachDiagonal(const ScreenRect& workArea, ScreenPoint centre, ScreenPoint last, std::int32_t step, Visit visit) {
    auto diagonalFrom = [&](ScreenPoint start) {
        return Diagonal{start, 1 + std::min((last.x - start.x) / step, (last.y - start.y) / step)};
    };
    if (!visit(diagonalFrom(centre))) return;
    // Corners on one diagonal share x - y; a diagonal on the centred one's line would meet it.
    const std::int32_t centredLine = centre.x - centre.y;
    for (std::int32_t x = workArea.left; x <= last.x; x += step) {
        if (x - workArea.top != centredLine && !visit(diagonalFrom({x, workArea.top}))) return;
    }
    for (std::int32_t y = workArea.top + step; y <= last.y; y += step) {
        if (workArea.left - y != centredLine && !visit(diagonalFrom({workArea.left, y}))) return;
    }
}

}  // namespace

std::int32_t takeLowestPlace(const std::function<bool(std::int32_t)>& take) {
    for (std::int32_t place = 0; place < kWindowPlaceCount; ++place) {
        if (take(place)) return place;
    }
    return kNoWindowPlace;
}

ScreenPoint placeOrigin(const ScreenRect& workArea, std::int32_t outerWidth, std::int32_t outerHeight,
                        std::int32_t step, std::int32_t place) {
    const ScreenPoint centre = centredOrigin(workArea, outerWidth, outerHeight);
    if (place <= 0) return centre;
    step = std::max(step, std::int32_t{1});
    // A window larger than the work area keeps its corner at the work area's.
    const ScreenPoint last = {std::max(workArea.left, workArea.right - outerWidth),
                              std::max(workArea.top, workArea.bottom - outerHeight)};
    std::int64_t places = 0;
    forEachDiagonal(workArea, centre, last, step, [&](const Diagonal& diagonal) {
        places += diagonal.length;
        return places <= place;
    });
    std::int32_t left = static_cast<std::int32_t>(place % places);
    ScreenPoint origin = centre;
    forEachDiagonal(workArea, centre, last, step, [&](const Diagonal& diagonal) {
        if (left >= diagonal.length) {
            left -= diagonal.length;
            return true;
        }
        origin = {diagonal.start.x + left * step, diagonal.start.y + left * step};
        return false;
    });
    return origin;
}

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
