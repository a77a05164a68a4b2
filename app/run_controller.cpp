// The dialog's message handler: the 15 ms tick that sequences scan, identification and upload,
// and the answers to the buttons.
#include "app/run_controller.h"

#include <utility>

#include "ui/fixed_window.h"

namespace zorvak {
namespace {

const Text kStopTitle = "Stop the upgrade?";
const Text kStopQuestion =
    "Closing now stops the upgrade.\n\nThe handset will have no working firmware until the upgrade is run "
    "again.\n\nStop the upgrade and close?";
const Text kShutdownReason = "Upgrading the handset. It must not lose power.";

}  // namespace

RunController::RunController(SharedState& shared, const RunState& run, MainDialog& dialog, SerialChannel& serial,
                             DeviceCensus& census, DetectionScan& scan, UpgradeConversation& conversation,
                             PhaseScreens& screens, Clock& clock)
    : shared_(shared),
      run_(run),
      dialog_(dialog),
      serial_(serial),
      census_(census),
      scan_(scan),
      conversation_(conversation),
      screens_(screens),
      clock_(clock) {}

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
    case kMessageClose:
        onClose(window);
        break;
    case kMessageEndSession:
        if (firstParameter != 0) onSessionEnd(window);
        break;
    case kMessageDeviceChange:
        // Windows sends a burst of these for one plug; the census worker makes one census of it.
        if (firstParameter == kDeviceNodesChanged) census_.devicesChanged();
        break;
    case kMessageCensusDone:
        onCensus();
        break;
    case kMessageDestroy:
        // However the run ends, what it holds goes back; the taskbar button goes with the window.
        releaseAll(window);
        break;
    default:
        break;
    }
    return 0;
}

void RunController::onInitDialog(WindowHandle window) {
    screens_.initialScreen();
    shared_.timerId = dialog_.startTimer(window, kRunTimerId, kTickPeriodInMs);
    census_.start(window, kMessageCensusDone);
}

void RunController::onCensus() {
    CensusResult result;
    if (!census_.takeResult(result)) return;
    // A census that failed tells nothing: the search goes on as if there were none.
    shared_.adapterTrouble = result.complete ? result.trouble : AdapterTrouble{};
    if (shared_.phase == RunPhase::Scanning) showSearchLine();
}

void RunController::onTick() {
    switch (shared_.phase) {
    case RunPhase::Scanning:
        scan_.scanStep();
        if (run_.scan.handsetFound) {
            shared_.phase = RunPhase::Draining;
            // Several windows side by side on a bench: each says which handset it has.
            dialog_.setCaption(shared_.dialogWindow, portCaption(run_.scan.portNumber));
        }
        // A pass that tries ports above COM49 lengthens the bar by one step for each.
        if (run_.scan.barHigh != shared_.scanBarHigh) {
            shared_.scanBarHigh = run_.scan.barHigh;
            dialog_.setProgressRange(shared_.dialogWindow, ScanProgressBar, 0, shared_.scanBarHigh);
        }
        dialog_.setProgressPosition(shared_.dialogWindow, ScanProgressBar, run_.scan.barPosition);
        showSearchLine();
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
        onUploadTick();
        break;
    case RunPhase::AwaitingAnswer:
    case RunPhase::Finished:
    case RunPhase::Stopped:
    default:
        break;
    }
}

bool RunController::searchSightChanged() const {
    const SearchSight& shown = shared_.searchShown;
    const ScanState& scan = run_.scan;
    return shown.inUse != scan.inUse || shown.adapter != shared_.adapterTrouble || shown.talking != scan.talking ||
           shown.noPort != scan.noPortLastPass || shown.present != scan.present;
}

void RunController::showSearchLine() {
    // A search that finds nothing would otherwise say nothing for ever. Compared in place: a tick
    // where nothing changed costs no allocation and no call on the window.
    if (!searchSightChanged()) return;
    SearchSight& shown = shared_.searchShown;
    shown.inUse = run_.scan.inUse;
    shown.adapter = shared_.adapterTrouble;
    shown.talking = run_.scan.talking;
    shown.noPort = run_.scan.noPortLastPass;
    shown.present = run_.scan.present;
    Text text = searchLineText(shown);
    if (text == shared_.searchLineShown) return;
    screens_.searchLine(text);
    shared_.searchLineShown = std::move(text);
}

void RunController::onClose(WindowHandle window) {
    if (handsetAtStake()) {
        // A second close while the question is up (another program, the taskbar) asks nothing more.
        if (shared_.askingToStop) return;
        shared_.askingToStop = true;
        const bool stop = dialog_.askYesNo(window, kStopTitle, kStopQuestion);
        shared_.askingToStop = false;
        // The ticks ran on while the question was up: an upload that ended meanwhile took the
        // question away and showed its own screen, and an answer to it decides nothing.
        if (!stop || !handsetAtStake()) return;
    }
    leave(window);
}

void RunController::onSessionEnd(WindowHandle window) {
    // An answer to the question must not act on a run that is let go of here.
    if (shared_.askingToStop) dialog_.dismissQuestion();
    // A shutdown may end the process right after this message, with no WM_DESTROY and no
    // destructors: the same release as both of those, now.
    releaseAll(window);
    // Then the program ends. An installer's Restart Manager ends only this program, and the session
    // goes on: a window left open would sit there frozen, and the WM_CLOSE the Restart Manager sends
    // next would ask about an upload that no longer runs.
    leave(window);
}

void RunController::releaseAll(WindowHandle window) {
    // First, so that no tick can run on a port that is half let go.
    dialog_.stopTimer(window, shared_.timerId);
    // A port still being listened to belongs to some other device: it gets back what it had.
    scan_.releasePort();
    census_.stop();
    if (shared_.awakeHeld) keepAwake(false);
    if (shared_.shutdownBlocked) blockShutdown(false);
}

void RunController::leave(WindowHandle window) {
    dialog_.stopTimer(window, shared_.timerId);
    // The handset's port, found and kept, gets its own time-outs back now, not at the process's end.
    if (run_.scan.handsetFound) serial_.closePort(run_.scan.channel);
    dialog_.endDialog(window, 0);
}

bool RunController::handsetAtStake() const {
    return shared_.phase == RunPhase::Uploading && run_.conversation.step > ProtocolStep::SendErase &&
           run_.conversation.step != ProtocolStep::Ended;
}

void RunController::blockShutdown(bool blocked) {
    dialog_.blockShutdown(shared_.dialogWindow, blocked, kShutdownReason);
    shared_.shutdownBlocked = blocked;
}

void RunController::onCommand(WindowHandle window, std::int32_t controlId) {
    switch (controlId) {
    case ExitButton:
    case NoButton:
    case OkButton:
        leave(window);
        break;
    case YesButton:
        screens_.uploadScreen();
        shared_.phase = RunPhase::Uploading;
        // From the erase on, a machine that slept would suspend the port's adapter and leave the
        // handset erased: Windows is asked to stay awake until the upload ends, one way or another.
        if (uploadUnderWay()) {
            keepAwake(true);
            shared_.taskbarPercent = percentOf(run_.conversation.linesSent, shared_.lineCount);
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

void RunController::onUploadTick() {
    conversation_.advanceConversation();
    const UploadEnding ending = run_.conversation.ending;
    if (ending == UploadEnding::AllLinesSent || shared_.lineCount == run_.conversation.linesSent) {
        screens_.successScreen();
        shared_.phase = RunPhase::Finished;
        endUploadWith(UploadEnding::AllLinesSent);
    } else if (ending != UploadEnding::None) {
        screens_.stoppedScreen();
        shared_.phase = RunPhase::Stopped;
        endUploadWith(ending);
    } else {
        if (handsetAtStake() && !shared_.shutdownBlocked) blockShutdown(true);
        showUploadProgress();
        holdAwakeWhileHeard();
    }
}

void RunController::showUploadProgress() {
    const std::int64_t quietInMs = clock_.nowInMs() - run_.conversation.heardAtInMs;
    if (quietInMs >= kWaitNoticeAfterInMs) {
        // Told once a second, not on every tick.
        const auto seconds = static_cast<std::int32_t>(quietInMs / 1000);
        if (seconds != shared_.waitShownInSeconds) {
            screens_.waitingNotice(seconds);
            shared_.waitShownInSeconds = seconds;
        }
        return;
    }
    const bool noticeShown = shared_.waitShownInSeconds >= 0;
    shared_.waitShownInSeconds = -1;
    if (run_.conversation.step > ProtocolStep::SendProgram) {
        screens_.progressUpdate();
        // The button hears only of a new percentage: told of every line, it would be called thousands
        // of times, and each call can block while Explorer does not answer.
        const std::int32_t percent = percentOf(run_.conversation.linesSent, shared_.lineCount);
        if (percent != shared_.taskbarPercent) {
            shared_.taskbarPercent = percent;
            showUploadOnTaskbar(TaskbarProgress::Normal);
        }
    } else if (noticeShown) {
        screens_.clearWaitingNotice();
    }
}

void RunController::holdAwakeWhileHeard() {
    const bool heardLately = clock_.nowInMs() - run_.conversation.heardAtInMs < kAwakeWithoutHandsetInMs;
    if (heardLately != shared_.awakeHeld) keepAwake(heardLately);
}

void RunController::endUploadWith(UploadEnding ending) {
    if (shared_.askingToStop) dialog_.dismissQuestion();
    if (shared_.shutdownBlocked) blockShutdown(false);
    if (shared_.awakeHeld) keepAwake(false);
    switch (ending) {
    case UploadEnding::AllLinesSent:
    case UploadEnding::PortFailedBeforeErase:
        // Done, or the handset left as it was: no state of an upgrade to show.
        showUploadOnTaskbar(TaskbarProgress::None);
        break;
    case UploadEnding::HandsetDone:
        showUploadOnTaskbar(TaskbarProgress::Paused);
        break;
    default:
        showUploadOnTaskbar(TaskbarProgress::Error);
        break;
    }
    // A technician who went to another window meanwhile is called back to this one.
    dialog_.flashUntilInFront(shared_.dialogWindow);
}

void RunController::showUploadOnTaskbar(TaskbarProgress progress) {
    dialog_.setTaskbarProgress(shared_.dialogWindow, progress, run_.conversation.linesSent, shared_.lineCount);
}

void RunController::keepAwake(bool held) {
    dialog_.keepAwake(held);
    shared_.awakeHeld = held;
}

}  // namespace zorvak
