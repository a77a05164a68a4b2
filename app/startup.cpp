// Program start: fills the run state, builds the fixed window and runs it modally.
#include "app/startup.h"

#include "core/handset_wire.h"
#include "image/image_lines.h"
#include "ui/fixed_window.h"

namespace zorvak {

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

    buildFixedWindow(shared, dialog);
    dialog.showModal(shared.dialogWindow, handler);
    return kExitCode;
}

}  // namespace zorvak
