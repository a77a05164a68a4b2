// The fixed part of the window, built once at start-up.
#include "ui/fixed_window.h"

#include <string>

namespace zorvak {
namespace {

constexpr std::int32_t kDialogFontPoints = 10;
constexpr std::int32_t kTitleFontPoints = 12;
constexpr std::uint8_t kAnsiCharset = 0;
// With kStyleCenter in the style the window is centred and its x and y are not used.
constexpr std::int32_t kUnusedPosition = -1;
constexpr std::uint32_t kNoExtendedStyle = 0;

}  // namespace

Text portCaption(std::int32_t portNumber) { return "COM" + std::to_string(portNumber) + " -" + kDialogCaption; }

FontSpec dialogFontSpec() { return {"Arial", kDialogFontPoints, true, kAnsiCharset}; }

FontSpec titleFontSpec() { return {"Arial", kTitleFontPoints, true, kAnsiCharset}; }

void buildFixedWindow(SharedState& shared, MainDialog& dialog) {
    dialog.setDefaultFont(dialogFontSpec());
    shared.dialogWindow = dialog.createDialog(kDialogCaption, kUnusedPosition, kUnusedPosition, shared.dialogWidth,
                                              shared.dialogHeight, kDialogStyle, kNoExtendedStyle);
    dialog.setDialogIcon(shared.dialogWindow, kDialogIconName);
    // The picture keeps its own size (150 x 123); the width and height given here do not apply.
    dialog.addControl(shared.dialogWindow, LogoImage, ControlKind::Image, kLogoBitmapName, 5, 48, 76, 140,
                      kChildVisibleStyle, kNoExtendedStyle);
    shared.titleFont = dialog.createFont(titleFontSpec());
    dialog.addControl(shared.dialogWindow, TitleLabel, ControlKind::Label, "", 26, 8,
                      shared.dialogWidth - kLabelMarginInPixels, kLabelHeightInPixels, kLabelStyle, kNoExtendedStyle);
    dialog.setControlFont(shared.dialogWindow, TitleLabel, shared.titleFont);
    dialog.setControlColors(shared.dialogWindow, TitleLabel, TextColor{false, kTitleColor}, Background::FaceColor);
    dialog.setControlText(shared.dialogWindow, TitleLabel, kTitleText);
}

}  // namespace zorvak
