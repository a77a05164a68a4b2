// Centring the window in its monitor's work area, font heights from the window's resolution, and
// the layout scaled to it.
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
        {"taller than a work area below a top task bar", {0, 40, 1024, 240}, 506, 269, {259, 40}},
        {"monitor left of the primary one", {-1920, 0, 0, 1040}, 506, 269, {-1213, 385}},
        {"monitor above the primary one", {0, -1080, 1920, -40}, 506, 269, {707, -695}},
        {"150 % window on a 1280 x 720 work area", {0, 0, 1280, 720}, 758, 398, {261, 161}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenPoint origin = centredOrigin(c.work, c.width, c.height);
        EXPECT_EQ(origin.x, c.expected.x);
        EXPECT_EQ(origin.y, c.expected.y);
    }
}

TEST(DialogGeometry, FontHeightsComeFromPointsAtTheResolution) {
    struct Case {
        std::int32_t points, dotsPerInch, pixels;
    } const cases[] = {
        {10, 96, 13},  {12, 96, 16},  {10, 120, 17}, {12, 120, 20}, {10, 144, 20},
        {12, 144, 24}, {10, 168, 23}, {12, 168, 28}, {10, 192, 27}, {12, 192, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " pt at " << c.dotsPerInch);
        EXPECT_EQ(fontPixelHeight(c.points, c.dotsPerInch), c.pixels);
    }
    // Scaling the 96-DPI pixel height instead would round twice and give a smaller font: 10 pt is
    // 13 px at 96, and 13 px at 125 % is 16, where 10 pt at 120 DPI is 17.
    EXPECT_EQ(scaledPixels(fontPixelHeight(10, 96), 120), 16);
    EXPECT_NE(scaledPixels(fontPixelHeight(10, 96), 120), fontPixelHeight(10, 120));
}

TEST(DialogGeometry, TheLayoutScalesWithOneRoundingRule) {
    struct Case {
        std::int32_t layout, dotsPerInch, pixels;
    } const cases[] = {
        {500, 96, 500},  {240, 96, 240},  {500, 120, 625},  {240, 120, 300},
        {500, 144, 750}, {500, 168, 875}, {500, 192, 1000}, {18, 120, 23},  // 22.5: a half rounds up
        {5, 120, 6},                                                        // 6.25 rounds down
        {26, 144, 39},   {7, 144, 11},                                      // 10.5 rounds up
        {13, 168, 23},                                                      // 22.75
        {-1, 144, -2},                                                      // -1.5: halves away from zero, as MulDiv
        {-1, 120, -1},   {0, 192, 0},     {1, 110, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " at " << c.dotsPerInch);
        EXPECT_EQ(scaledPixels(c.layout, c.dotsPerInch), c.pixels);
    }
}

TEST(DialogGeometry, BoxesScaleByTheirEdgesSoNeighboursStillMeet) {
    // Two labels one under the other, at 18 px and 36 px high, at 125 %: each size rounded on its
    // own would leave 23 + 45 = 68 for 67.5 and a gap or an overlap; by edges they meet at 45.
    const ScreenRect upper = scaledBox(26, 18, 100, 18, 120);
    const ScreenRect lower = scaledBox(26, 36, 100, 18, 120);
    EXPECT_EQ(upper.bottom, lower.top);
    EXPECT_EQ(upper.top, 23);
    EXPECT_EQ(upper.bottom, 45);
    EXPECT_EQ(lower.bottom, 68);
    // At 96 DPI the layout is the screen.
    const ScreenRect same = scaledBox(5, 48, 150, 123, 96);
    EXPECT_EQ(same.left, 5);
    EXPECT_EQ(same.top, 48);
    EXPECT_EQ(same.right, 155);
    EXPECT_EQ(same.bottom, 171);
    // The whole client area at 175 %.
    const ScreenRect client = scaledBox(0, 0, 500, 240, 168);
    EXPECT_EQ(client.right - client.left, 875);
    EXPECT_EQ(client.bottom - client.top, 420);
}

}  // namespace
}  // namespace zorvak
