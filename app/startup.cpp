// Program start: fills the run state, builds the fixed window and runs it modally.
#include "app/startup.h"

#include "image/image_lines.h"

namespace zorvak {
namespace {

const Text kSignature = "ZQ-8\r\n";
constexpr std::int32_t kDialogFontPoints = 10;
constexpr std::int32_t kTitleFontPoints = 12;
constexpr std::uint8_t kAnsiCharset = 0;
constexpr std::int32_t kUnusedPosition = -1;

}  // namespace

FontSpec dialogFontSpec() { return {"Arial", kDialogFontPoints, true, kAnsiCharset}; }

FontSpec titleFontSpec() { return {"Arial", kTitleFontPoints, true, kAnsiCharset}; }

std::int32_t startUp(RunState& state, MainDialog& dialog, const MessageHandler& handler) {
    state.lines.reset();
    state.dialogWidth = kDialogWidthInPixels;
    state.dialogHeight = kDialogHeightInPixels;
    state.phase = RunPhase::Scanning;
    state.step = ProtocolStep::Start;
    state.linesSent = 0;
    state.signature = kSignature;
    buildLineTable(state);

    dialog.setDefaultFont(dialogFontSpec());
    state.dialogWindow = dialog.createDialog(kDialogCaption, kUnusedPosition, kUnusedPosition, state.dialogWidth,
                                             state.dialogHeight, kDialogStyle, 0);
    dialog.setDialogIcon(state.dialogWindow, kDialogIconName);
    dialog.addControl(state.dialogWindow, LogoImage, ControlKind::Image, kLogoBitmapName, 5, 48, 76, 140,
                      kChildVisibleStyle, 0);
    state.titleFont = dialog.createFont(titleFontSpec());
    dialog.addControl(state.dialogWindow, TitleLabel, ControlKind::Label, "", 26, 8,
                      state.dialogWidth - kLabelMarginInPixels, kLabelHeightInPixels, kLabelStyle, 0);
    dialog.setControlFont(state.dialogWindow, TitleLabel, state.titleFont);
    dialog.setControlColors(state.dialogWindow, TitleLabel, TextColor{false, kTitleColor}, Background::FaceColor);
    dialog.setControlText(state.dialogWindow, TitleLabel, kTitleText);

    dialog.showModal(state.dialogWindow, handler);
    return 0;
}

}  // namespace zorvak
