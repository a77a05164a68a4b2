// The title's colour in every colour scheme, WCAG 2's contrast ratio it is decided by, and the
// picture's box swapped for the face colour.
#include "ui/scheme_colors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fakes/fake_main_dialog.h"
#include "ui/fixed_window.h"
#include "ui/handset_art.h"
#include "ui/phase_screens.h"

namespace zorvak {
namespace {

constexpr Rgb kBlack = {0, 0, 0};
constexpr Rgb kWhite = {255, 255, 255};

std::string describe(Rgb colour) {
    return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," + std::to_string(colour.blue);
}

// Ratios WCAG 2 itself fixes, and the ones the dark blue title reaches on Windows' light face and
// on a black one (13.4:1 and 1.4:1, as measured on a contrast theme).
TEST(ContrastRatio, MatchesWcagFigures) {
    EXPECT_DOUBLE_EQ(relativeLuminance(kBlack), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(kWhite), 1.0);
    EXPECT_DOUBLE_EQ(contrastRatio(kBlack, kWhite), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(kWhite, kBlack), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(kTitleColor, kTitleColor), 1.0);
    // Each channel weighs as WCAG 2 gives it: pure red, green and blue against black.
    EXPECT_NEAR(contrastRatio(Rgb{255, 0, 0}, kBlack), 5.252, 0.001);
    EXPECT_NEAR(contrastRatio(Rgb{0, 255, 0}, kBlack), 15.304, 0.001);
    EXPECT_NEAR(contrastRatio(Rgb{0, 0, 255}, kBlack), 2.444, 0.001);
    // Below 0.04045 (channel 10) a channel is linear, above it on the curve.
    EXPECT_NEAR(relativeLuminance(Rgb{10, 10, 10}), 10 / 255.0 / 12.92, 1e-9);
    EXPECT_NEAR(relativeLuminance(Rgb{128, 128, 128}), 0.2158605, 1e-6);
    EXPECT_NEAR(contrastRatio(kTitleColor, Rgb{240, 240, 240}), 13.37, 0.01);
    EXPECT_NEAR(contrastRatio(kTitleColor, kBlack), 1.38, 0.01);
}

struct Scheme {
    const char* name;
    Rgb face;        // COLOR_BTNFACE
    Rgb windowText;  // COLOR_WINDOWTEXT
    // The title's colour with high contrast off: the same colours set as a classic scheme, or in
    // the registry as under Wine, where the high-contrast flag cannot be set.
    Rgb titleWithoutFlag;
};

// Where the face and text colours come from:
// - Windows' light scheme: GetSysColor's COLOR_BTNFACE 240,240,240 and COLOR_WINDOWTEXT 0,0,0.
// - Windows 11's Desert, Dusk and Night sky, and Windows 10's High Contrast White and the black
//   theme with yellow text (the colours of High Contrast #1): Mozilla's design tokens for
//   Windows' contrast themes (Firefox, toolkit/themes/shared/design-system, "HCM Theme":
//   ButtonFace and CanvasText under NightSky, Desert, Dusk, Win10White and Win10). Firefox reads
//   them from Windows; they are not Microsoft's own documentation.
// - Black face with white text: what the user of a contrast theme reported, and what the Wine
//   rows set in the prefix's registry.
// Not found in any published source at hand, and so not in the table rather than guessed:
// Windows 10's High Contrast #2 and High Contrast Black and Windows 11's Aquatic. The bench test
// (docs/bench-test.md) reads GetSysColor on Windows under each theme.
const Scheme kSchemes[] = {
    {"light scheme", {240, 240, 240}, kBlack, kTitleColor},
    {"Windows 10 High Contrast #1 colours (Win10 tokens)", kBlack, {255, 255, 0}, {255, 255, 0}},
    {"Windows 10 High Contrast White (Win10White tokens)", kWhite, kBlack, kTitleColor},
    {"black face, white text", kBlack, kWhite, kWhite},
    {"Windows 11 Desert", {0xFF, 0xFA, 0xEF}, {0x3D, 0x3D, 0x3D}, kTitleColor},
    {"Windows 11 Dusk", {0x2D, 0x32, 0x36}, kWhite, kWhite},
    {"Windows 11 Night sky", {0x29, 0x29, 0x29}, kWhite, kWhite},
    // A classic scheme's mid-grey face, on which the dark blue reads at 3.9:1.
    {"mid-grey face", {128, 128, 128}, kBlack, kBlack},
    // The edge: dark blue reads at 4.47:1 on grey 139 and at 4.53:1 on grey 140.
    {"grey 139 face", {139, 139, 139}, kBlack, kBlack},
    {"grey 140 face", {140, 140, 140}, kBlack, kTitleColor},
};

TEST(TitleColor, FollowsEveryScheme) {
    for (const Scheme& scheme : kSchemes) {
        SCOPED_TRACE(std::string(scheme.name) + ", dark blue at " +
                     std::to_string(contrastRatio(kTitleColor, scheme.face)) + ":1");
        EXPECT_EQ(readableTextColor(kTitleColor, scheme.face, scheme.windowText, false), scheme.titleWithoutFlag)
            << describe(readableTextColor(kTitleColor, scheme.face, scheme.windowText, false));
        // With high contrast on, as Windows reports every contrast theme, always the scheme's text.
        EXPECT_EQ(readableTextColor(kTitleColor, scheme.face, scheme.windowText, true), scheme.windowText)
            << describe(readableTextColor(kTitleColor, scheme.face, scheme.windowText, true));
        // Whatever is chosen reads at 4.5:1 wherever the scheme's own text does.
        if (contrastRatio(scheme.windowText, scheme.face) >= kMinimumTextContrast) {
            for (bool flag : {false, true}) {
                EXPECT_GE(
                    contrastRatio(readableTextColor(kTitleColor, scheme.face, scheme.windowText, flag), scheme.face),
                    kMinimumTextContrast);
            }
        }
    }
}

// A light face with high contrast on: the dark blue would read, but the user asked for the
// system's colours, and gets them.
TEST(TitleColor, HighContrastOnALightFaceTakesTheSchemeText) {
    EXPECT_EQ(readableTextColor(kTitleColor, Rgb{240, 240, 240}, kBlack, true), kBlack);
    EXPECT_EQ(readableTextColor(kTitleColor, kWhite, Rgb{0x3D, 0x3D, 0x3D}, true), (Rgb{0x3D, 0x3D, 0x3D}));
}

// Nothing but the title has a colour of its own: every other control of every screen, the
// stopped screens and the wait notice included, is drawn in the system's colours and so follows
// the scheme by itself.
TEST(TitleColor, NothingElseHasAColourOfItsOwn) {
    enum class Last { First, Question, Upload, LongWait, Stopped, Success };
    const struct {
        const char* screen;
        Last last;
        UploadEnding ending;
    } screens[] = {
        {"first", Last::First, UploadEnding::None},
        {"question", Last::Question, UploadEnding::None},
        {"upload", Last::Upload, UploadEnding::None},
        {"long wait", Last::LongWait, UploadEnding::None},
        {"stopped, handset done", Last::Stopped, UploadEnding::HandsetDone},
        {"stopped, line not whole", Last::Stopped, UploadEnding::LineNotWhole},
        {"stopped, port failed", Last::Stopped, UploadEnding::PortFailed},
        {"stopped before the erase", Last::Stopped, UploadEnding::PortFailedBeforeErase},
        {"success", Last::Success, UploadEnding::None},
    };
    for (const auto& shown : screens) {
        SCOPED_TRACE(shown.screen);
        RunState state;
        FakeMainDialog dialog;
        state.shared.dialogWidth = kDialogWidthInPixels;
        state.shared.dialogHeight = kDialogHeightInPixels;
        buildFixedWindow(state.shared, dialog);
        PhaseScreens phases(state.shared, state.conversation, dialog);
        phases.initialScreen();
        if (shown.last != Last::First) phases.questionScreen();
        if (shown.last >= Last::Upload) {
            state.shared.lineCount = 10;
            phases.uploadScreen();
            state.conversation.linesSent = 5;
            phases.progressUpdate();
        }
        if (shown.last == Last::LongWait) phases.waitingNotice(47);
        if (shown.last == Last::Stopped) {
            state.conversation.ending = shown.ending;
            phases.stoppedScreen();
        }
        if (shown.last == Last::Success) phases.successScreen();
        for (std::int32_t id : dialog.controlIds()) {
            const FakeMainDialog::Control& control = dialog.control(id);
            if (id == TitleLabel) {
                EXPECT_FALSE(control.textColor.platformDefault);
                EXPECT_EQ(control.textColor.rgb, kTitleColor);
                continue;
            }
            EXPECT_TRUE(control.textColor.platformDefault) << "control " << id;
            EXPECT_EQ(control.background, Background::PlatformDefault) << "control " << id;
        }
    }
}

// A 32-bit DIB's pixel: blue in the low byte, then green, red, and the unused byte.
constexpr std::uint32_t dib(Rgb colour, std::uint32_t unused = 0) {
    return (unused << 24) | (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

TEST(SwapBoxColor, OnlyTheBoxTakesTheFace) {
    const Rgb face = {0x2D, 0x32, 0x36};
    const Rgb nearBox = {240, 240, 241};
    const Rgb boxBackwards = {kArtBoxColor.blue, kArtBoxColor.green, static_cast<std::uint8_t>(kArtBoxColor.red - 1)};
    std::vector<std::uint32_t> pixels = {dib(kArtBoxColor),       dib(nearBox),         dib(kBlack),
                                         dib(kArtBoxColor, 0xFF), dib(Rgb{52, 58, 72}), dib(boxBackwards)};
    swapBoxColor(pixels.data(), pixels.size(), kArtBoxColor, face);
    const std::vector<std::uint32_t> wanted = {dib(face), dib(nearBox),         dib(kBlack),
                                               dib(face), dib(Rgb{52, 58, 72}), dib(boxBackwards)};
    EXPECT_EQ(pixels, wanted);
}

TEST(SwapBoxColor, RedAndBlueStayInTheirPlaces) {
    const Rgb box = {10, 20, 30};
    const Rgb face = {200, 100, 50};
    // The unused byte is left 0 in every pixel, the box's and the others'.
    std::vector<std::uint32_t> pixels = {0x000A141E, 0x001E140A, 0x7F0A141E, 0xFF1E140A};
    swapBoxColor(pixels.data(), pixels.size(), box, face);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0x00C86432, 0x001E140A, 0x00C86432, 0x001E140A}));
}

}  // namespace
}  // namespace zorvak
