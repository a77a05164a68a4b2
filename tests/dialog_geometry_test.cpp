// Centring the window in the work area, and font heights from the screen's resolution.
#include <gtest/gtest.h>

#include "ui/dialog_geometry.h"

namespace zorvak {
namespace {

TEST(DialogGeometry, CentresInTheWorkArea) {
    struct Case {
        const char* name;
        ScreenRect work;
        std::int32_t width, height;
        ScreenPoint expected;
    } const cases[] = {
        {"full screen", {0, 0, 1024, 768}, 506, 269, {259, 249}},
        {"task bar at the bottom", {0, 0, 1024, 728}, 506, 269, {259, 229}},
        {"task bar at the top", {0, 40, 1024, 768}, 506, 269, {259, 269}},
        {"task bar on the left", {60, 0, 1024, 768}, 506, 269, {289, 249}},
        {"odd room rounds down", {0, 0, 1025, 769}, 506, 269, {259, 250}},
        {"window wider than the work area", {0, 0, 400, 768}, 506, 269, {0, 249}},
        {"window taller than the work area", {0, 0, 1024, 200}, 506, 269, {259, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenPoint origin = centredOrigin(c.work, c.width, c.height);
        EXPECT_EQ(origin.x, c.expected.x);
        EXPECT_EQ(origin.y, c.expected.y);
    }
}

TEST(DialogGeometry, FontHeightsFollowTheResolution) {
    EXPECT_EQ(fontPixelHeight(10, 96), 13);
    EXPECT_EQ(fontPixelHeight(12, 96), 16);
    EXPECT_EQ(fontPixelHeight(10, 120), 17);
    EXPECT_EQ(fontPixelHeight(12, 144), 24);
}

}  // namespace
}  // namespace zorvak
