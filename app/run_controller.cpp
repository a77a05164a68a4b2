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
        dialog_.setProgressPosition(shared_.dialogWindow, ScanProgressBar, run_.scan.portNumber);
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
    case RunPhase::Uploading:
        conversation_.advanceConversation();
        if (shared_.lineCount > run_.conversation.linesSent && run_.conversation.step > ProtocolStep::SendProgram) {
            screens_.progressUpdate();
        }
        if (shared_.lineCount == run_.conversation.linesSent) {
            screens_.successScreen();
            shared_.phase = RunPhase::Finished;
        }
        break;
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
        break;
    default:
        break;
    }
}

}  // namespace zorvak
