// Program start: fills the run state, builds the fixed window and runs it modally.
#include "app/startup.h"

#include "image/image_lines.h"
#include "protocol/upgrade_conversation.h"

namespace zorvak {
namespace {

const Text kLineEnd = "\r\n";
constexpr std::int32_t kDialogFontPoints = 10;
constexpr std::int32_t kTitleFontPoints = 12;
constexpr std::uint8_t kAnsiCharset = 0;
constexpr std::int32_t kUnusedPosition = -1;

}  // namespace

FontSpec dialogFontSpec() { return {"Arial", kDialogFontPoints, true, kAnsiCharset}; }

FontSpec titleFontSpec() { return {"Arial", kTitleFontPoints, true, kAnsiCharset}; }

std::int32_t startUp(RunState& state, MainDialog& dialog, const MessageHandler& handler) {
    SharedState& shared = state.shared;
    shared.lines.reset();
    shared.dialogWidth = kDialogWidthInPixels;
    shared.dialogHeight = kDialogHeightInPixels;
    shared.phase = RunPhase::Scanning;
    state.conversation.step = ProtocolStep::Start;
    state.conversation.linesSent = 0;
    shared.signature = kAnnouncement + kLineEnd;
    buildLineTable(shared);

    dialog.setDefaultFont(dialogFontSpec());
    shared.dialogWindow = dialog.createDialog(kDialogCaption, kUnusedPosition, kUnusedPosition, shared.dialogWidth,
                                              shared.dialogHeight, kDialogStyle, 0);
    dialog.setDialogIcon(shared.dialogWindow, kDialogIconName);
    dialog.addControl(shared.dialogWindow, LogoImage, ControlKind::Image, kLogoBitmapName, 5, 48, 76, 140,
                      kChildVisibleStyle, 0);
    shared.titleFont = dialog.createFont(titleFontSpec());
    dialog.addControl(shared.dialogWindow, TitleLabel, ControlKind::Label, "", 26, 8,
                      shared.dialogWidth - kLabelMarginInPixels, kLabelHeightInPixels, kLabelStyle, 0);
    dialog.setControlFont(shared.dialogWindow, TitleLabel, shared.titleFont);
    dialog.setControlColors(shared.dialogWindow, TitleLabel, TextColor{false, kTitleColor}, Background::FaceColor);
    dialog.setControlText(shared.dialogWindow, TitleLabel, kTitleText);

    dialog.showModal(shared.dialogWindow, handler);
    return 0;
}

}  // namespace zorvak
