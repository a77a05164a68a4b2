// WCAG 2's contrast between colours, and the colours the window takes from the user's scheme.
#include "ui/scheme_colors.h"

#include <cmath>

namespace zorvak {
namespace {

// sRGB's transfer function as WCAG 2 gives it.
constexpr double kChannelMax = 255.0;
constexpr double kLinearBelow = 0.04045;
constexpr double kLinearSlope = 12.92;
constexpr double kCurveOffset = 0.055;
constexpr double kCurveScale = 1.055;
constexpr double kCurveExponent = 2.4;
// Each linear channel's share of the luminance (ITU-R BT.709 primaries).
constexpr double kRedWeight = 0.2126;
constexpr double kGreenWeight = 0.7152;
constexpr double kBlueWeight = 0.0722;
// The flare WCAG 2 adds to both luminances.
constexpr double kFlare = 0.05;

constexpr int kGreenShift = 8;
constexpr int kRedShift = 16;

double linear(std::uint8_t channel) {
    const double value = channel / kChannelMax;
    return value <= kLinearBelow ? value / kLinearSlope
                                 : std::pow((value + kCurveOffset) / kCurveScale, kCurveExponent);
}

std::uint32_t dibPixel(Rgb colour) {
    return (std::uint32_t{colour.red} << kRedShift) | (std::uint32_t{colour.green} << kGreenShift) | colour.blue;
}

}  // namespace

double relativeLuminance(Rgb colour) {
    return kRedWeight * linear(colour.red) + kGreenWeight * linear(colour.green) + kBlueWeight * linear(colour.blue);
}

double contrastRatio(Rgb first, Rgb second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return a >= b ? (a + kFlare) / (b + kFlare) : (b + kFlare) / (a + kFlare);
}

Rgb readableTextColor(Rgb own, Rgb face, Rgb windowText, bool highContrast) {
    if (highContrast || contrastRatio(own, face) < kMinimumTextContrast) return windowText;
    return own;
}

void swapBoxColor(std::uint32_t* pixels, std::size_t count, Rgb box, Rgb face) {
    constexpr std::uint32_t kColourBits = 0x00FFFFFF;
    const std::uint32_t from = dibPixel(box);
    const std::uint32_t to = dibPixel(face);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t colour = pixels[i] & kColourBits;
        pixels[i] = colour == from ? to : colour;
    }
}

}  // namespace zorvak
