// The dialog's message handler: the 15 ms tick that sequences scan, identification and upload,
// and the answers to the buttons.
#include "app/run_controller.h"

namespace zorvak {

RunController::RunController(SharedState& shared, const RunState& run, MainDialog& dialog, SerialChannel& serial,
                             DetectionScan& scan, UpgradeConversation& conversation, PhaseScreens& screens)
    : shared_(shared),
      run_(run),
      dialog_(dialog),
      serial_(serial),
      scan_(scan),
      conversation_(conversation),
      screens_(screens) {}

std::intptr_t RunController::handleMessage(WindowHandle window, std::uint32_t message, std::uintptr_t firstParameter,
                                           std::intptr_t /*secondParameter*/) {
    switch (message) {
    case kMessageInitDialog:
        onInitDialog(window);
        break;
    case kMessageTimer:
        onTick();
        break;
    case kMessageCommand:
        onCommand(window, static_cast<std::int32_t>(firstParameter & kCommandIdMask));
        break;
    case kMessageDestroy:
        // However the run ends (Exit, No, OK, the close box), a port still being listened to
        // belongs to some other device: it gets back what it had.
        scan_.releasePort();
        // An upload cut short by the window going (the close box, which the dialog layer answers
        // by itself) gives back what it asked of Windows; the taskbar button goes with the window.
        if (uploadUnderWay()) dialog_.keepAwake(false);
        break;
    default:
        break;
    }
    return 0;
}

void RunController::onInitDialog(WindowHandle window) {
    screens_.initialScreen();
    shared_.timerId = dialog_.startTimer(window, kRunTimerId, kTickPeriodInMs);
}

void RunController::onTick() {
    switch (shared_.phase) {
    case RunPhase::Scanning:
        scan_.scanStep();
        if (run_.scan.handsetFound) {
            shared_.phase = RunPhase::Draining;
        }
        // A pass that tries ports above COM49 lengthens the bar by one step for each.
        if (run_.scan.barHigh != scanBarHigh_) {
            scanBarHigh_ = run_.scan.barHigh;
            dialog_.setProgressRange(shared_.dialogWindow, ScanProgressBar, 0, scanBarHigh_);
        }
        dialog_.setProgressPosition(shared_.dialogWindow, ScanProgressBar, run_.scan.barPosition);
        break;
    case RunPhase::Draining:
        scan_.drainPort();
        shared_.phase = RunPhase::Identifying;
        break;
    case RunPhase::Identifying:
        conversation_.advanceConversation();
        if (run_.conversation.versionKnown) {
            screens_.questionScreen();
            shared_.phase = RunPhase::AwaitingAnswer;
        }
        break;
    case RunPhase::Uploading: {
        const ProtocolStep before = run_.conversation.step;
        conversation_.advanceConversation();
        if (shared_.lineCount > run_.conversation.linesSent && run_.conversation.step > ProtocolStep::SendProgram) {
            screens_.progressUpdate();
            if (run_.conversation.step != ProtocolStep::Ended) showUploadOnTaskbar(TaskbarProgress::Normal);
        }
        if (shared_.lineCount == run_.conversation.linesSent) {
            screens_.successScreen();
            shared_.phase = RunPhase::Finished;
            endUpload(TaskbarProgress::None);
        } else if (run_.conversation.step == ProtocolStep::Ended && before != ProtocolStep::Ended) {
            // The conversation leaves for Ended from two steps only: from waiting for an
            // acknowledgement when the handset said "Done", from sending a line when that line did
            // not leave whole. The screen stays as it is; the taskbar button says which it was.
            endUpload(before == ProtocolStep::SendLine ? TaskbarProgress::Error : TaskbarProgress::Paused);
        }
        break;
    }
    case RunPhase::AwaitingAnswer:
    case RunPhase::Finished:
    default:
        break;
    }
}

void RunController::onCommand(WindowHandle window, std::int32_t controlId) {
    switch (controlId) {
    case ExitButton:
        dialog_.stopTimer(window, shared_.timerId);
        dialog_.endDialog(window, 0);
        break;
    case NoButton:
    case OkButton:
        dialog_.stopTimer(window, shared_.timerId);
        serial_.closePort(run_.scan.channel);
        dialog_.endDialog(window, 0);
        break;
    case YesButton:
        screens_.uploadScreen();
        shared_.phase = RunPhase::Uploading;
        // From the erase on, a machine that slept would suspend the port's adapter and leave the
        // handset erased: Windows is asked to stay awake until the upload ends, one way or another.
        if (uploadUnderWay()) {
            dialog_.keepAwake(true);
            showUploadOnTaskbar(TaskbarProgress::Normal);
        }
        break;
    default:
        break;
    }
}

bool RunController::uploadUnderWay() const {
    return shared_.phase == RunPhase::Uploading && run_.conversation.step != ProtocolStep::Ended;
}

void RunController::showUploadOnTaskbar(TaskbarProgress progress) {
    dialog_.setTaskbarProgress(shared_.dialogWindow, progress, run_.conversation.linesSent, shared_.lineCount);
}

void RunController::endUpload(TaskbarProgress progress) {
    dialog_.keepAwake(false);
    showUploadOnTaskbar(progress);
}

}  // namespace zorvak
