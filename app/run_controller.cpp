// The dialog's message handler: the 15 ms tick that sequences scan, identification and upload,
// and the answers to the buttons.
#include "app/run_controller.h"

namespace zorvak {

RunController::RunController(RunState& state, MainDialog& dialog, SerialChannel& serial, DetectionScan& scan,
                             UpgradeConversation& conversation, PhaseScreens& screens)
    : state_(state), dialog_(dialog), serial_(serial), scan_(scan), conversation_(conversation), screens_(screens) {}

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
    state_.timerId = dialog_.startTimer(window, kRunTimerId, kTickPeriodInMs);
}

void RunController::onTick() {
    switch (state_.phase) {
    case RunPhase::Scanning:
        scan_.scanStep();
        if (state_.handsetFound == 1) {
            state_.phase = RunPhase::Draining;
        }
        dialog_.setProgressPosition(state_.dialogWindow, ScanProgressBar, state_.portNumber);
        break;
    case RunPhase::Draining:
        scan_.drainPort();
        state_.phase = RunPhase::Identifying;
        break;
    case RunPhase::Identifying:
        conversation_.advanceConversation();
        if (state_.versionKnown == 1) {
            screens_.questionScreen();
            state_.phase = RunPhase::AwaitingAnswer;
        }
        break;
    case RunPhase::Uploading:
        conversation_.advanceConversation();
        if (state_.lineCount > state_.linesSent && state_.step > ProtocolStep::SendProgram) {
            screens_.progressUpdate();
        }
        if (state_.lineCount == state_.linesSent) {
            screens_.successScreen();
            state_.phase = RunPhase::Finished;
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
        dialog_.stopTimer(window, state_.timerId);
        dialog_.endDialog(window, 0);
        break;
    case NoButton:
    case OkButton:
        dialog_.stopTimer(window, state_.timerId);
        serial_.closePort(state_.channel);
        dialog_.endDialog(window, 0);
        break;
    case YesButton:
        screens_.uploadScreen();
        state_.phase = RunPhase::Uploading;
        break;
    default:
        break;
    }
}

}  // namespace zorvak
