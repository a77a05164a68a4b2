// Centring the window in its monitor's work area and the places of later windows, font heights from the window's
// resolution, and the layout scaled to it.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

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

// Windows opening and closing on one monitor: each opened window takes the lowest place no open
// window holds, and opens at that place's corner; a closed window's place is taken again.
TEST(DialogGeometry, WindowsTakeTheLowestFreePlaceOneTitleBarApart) {
    constexpr std::int32_t kOpen = -1;
    struct Step {
        std::int32_t close;  // the place a window closes and frees, or kOpen: a window opens
        std::int32_t place;  // the place the opened window takes
        ScreenPoint origin;
    };
    struct Case {
        const char* name;
        ScreenRect work;
        std::int32_t width, height, step;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"1 to 5 windows at 96 DPI, the second freed and taken again",
         {0, 0, 1024, 768},
         506,
         269,
         26,
         {{kOpen, 0, {259, 249}},
          {kOpen, 1, {285, 275}},
          {kOpen, 2, {311, 301}},
          {1, 0, {}},
          {kOpen, 1, {285, 275}},
          {kOpen, 3, {337, 327}},
          {0, 0, {}},
          {2, 0, {}},
          {kOpen, 0, {259, 249}},
          {kOpen, 2, {311, 301}},
          {kOpen, 4, {363, 353}}}},
        {"the centred diagonal holds 4, the fifth starts a new one at the top left",
         {0, 0, 800, 600},
         506,
         269,
         40,
         {{kOpen, 0, {147, 165}},
          {kOpen, 1, {187, 205}},
          {kOpen, 2, {227, 245}},
          {kOpen, 3, {267, 285}},
          {kOpen, 4, {0, 0}},
          {kOpen, 5, {40, 40}},
          {4, 0, {}},
          {kOpen, 4, {0, 0}}}},
        {"a diagonal on the centred one's line is passed over",
         {0, 0, 800, 600},
         500,
         300,
         50,
         {{kOpen, 0, {150, 150}},
          {kOpen, 1, {200, 200}},
          {kOpen, 2, {250, 250}},
          {kOpen, 3, {300, 300}},
          {kOpen, 4, {50, 0}},
          {kOpen, 5, {100, 50}}}},
        {"150 % on a monitor left of the primary one",
         {-1920, 0, 0, 1040},
         758,
         398,
         45,
         {{kOpen, 0, {-1339, 321}}, {kOpen, 1, {-1294, 366}}, {kOpen, 2, {-1249, 411}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::int32_t> held;
        auto take = [&held](std::int32_t place) { return held.insert(place).second; };
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            if (step.close != kOpen) {
                ASSERT_EQ(held.erase(step.close), 1u);
                continue;
            }
            const std::int32_t place = takeLowestPlace(take);
            EXPECT_EQ(place, step.place);
            const ScreenPoint origin = placeOrigin(c.work, c.width, c.height, c.step, place);
            EXPECT_EQ(origin.x, step.origin.x);
            EXPECT_EQ(origin.y, step.origin.y);
        }
    }
}

// Every place a program's windows can hold, on work areas with room for them: each inside the
// work area, and no two on top of each other. With every place held, a window takes none.
TEST(DialogGeometry, EveryPlaceIsInTheWorkAreaAndNoTwoCoincide) {
    struct Case {
        const char* name;
        ScreenRect work;
        std::int32_t width, height, step;
    } const cases[] = {
        {"1024 x 768 at 96 DPI", {0, 0, 1024, 768}, 506, 269, 26},
        {"1920 x 1040 at 150 %", {0, 0, 1920, 1040}, 758, 398, 45},
        {"a low work area, few places a diagonal", {0, 40, 1280, 420}, 506, 269, 26},
        {"a narrow monitor above the primary one", {0, -1080, 700, -40}, 506, 269, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::pair<std::int32_t, std::int32_t>> corners;
        for (std::int32_t place = 0; place < kWindowPlaceCount; ++place) {
            SCOPED_TRACE(testing::Message() << "place " << place);
            const ScreenPoint origin = placeOrigin(c.work, c.width, c.height, c.step, place);
            EXPECT_GE(origin.x, c.work.left);
            EXPECT_GE(origin.y, c.work.top);
            EXPECT_LE(origin.x + c.width, c.work.right);
            EXPECT_LE(origin.y + c.height, c.work.bottom);
            EXPECT_TRUE(corners.insert({origin.x, origin.y}).second);
        }
    }
    EXPECT_EQ(takeLowestPlace([](std::int32_t) { return false; }), kNoWindowPlace);
    // A window larger than its work area has one place only, the work area's corner.
    const ScreenPoint tooLarge = placeOrigin({0, 0, 400, 200}, 506, 269, 26, 5);
    EXPECT_EQ(tooLarge.x, 0);
    EXPECT_EQ(tooLarge.y, 0);
}

}  // namespace
}  // namespace zorvak
