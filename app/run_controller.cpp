// The dialog's message handler: the 15 ms tick that sequences scan, identification and upload,
// and the answers to the buttons.
#include "app/run_controller.h"

#include <utility>

#include "app/window_details.h"
#include "ui/fixed_window.h"
#include "ui/image_version.h"

namespace zorvak {
namespace {

const Text kStopTitle = "Stop the upgrade?";
const Text kStopQuestion =
    "Closing now stops the upgrade.\n\nThe handset will have no working firmware until the upgrade is run "
    "again.\n\nStop the upgrade and close?";
const Text kShutdownReason = "Upgrading the handset. It must not lose power.";
const Text kCopyDetailsItem = "Copy details";
const Text kShowRecordItem = "Show the upgrade record";
const Text kRecordHeldNotice = " The record waits: upgrades.csv is open in another program.";

Text recordNoticeText(const RecordStatus& status) {
    switch (status.state) {
    case RecordState::Waiting:
        return kRecordHeldNotice;
    case RecordState::Failed:
        return " The record could not be written (error " + std::to_string(status.error) + ").";
    default:
        return "";
    }
}

// The reason the window gave, without the blank its label starts with.
Text reasonGiven(UploadEnding ending) {
    const Text said = stopReasonText(ending);
    const auto start = said.find_first_not_of(' ');
    return start == Text::npos ? Text() : said.substr(start);
}

}  // namespace

RunController::RunController(SharedState& shared, const RunState& run, MainDialog& dialog, SerialChannel& serial,
                             DeviceCensus& census, DetectionScan& scan, UpgradeConversation& conversation,
                             PhaseScreens& screens, Clock& clock, RecordWriter& record)
    : shared_(shared),
      run_(run),
      dialog_(dialog),
      serial_(serial),
      census_(census),
      scan_(scan),
      conversation_(conversation),
      screens_(screens),
      clock_(clock),
      record_(record) {}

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
    case kMessageQueryEndSession:
        onQueryEndSession();
        break;
    case kMessageSystemCommand:
        // Windows keeps the low four bits of a system command for itself.
        if ((firstParameter & kSystemCommandMask) == kWindowMenuCopyDetails) copyDetails(window);
        if ((firstParameter & kSystemCommandMask) == kWindowMenuShowRecord) record_.showRecord();
        break;
    case kMessageEndSession:
        if (firstParameter != 0) {
            onSessionEnd(window);
        } else {
            onSessionEndCancelled();
        }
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
    dialog_.addWindowMenuItem(window, kWindowMenuCopyDetails, kCopyDetailsItem);
    dialog_.addWindowMenuItem(window, kWindowMenuShowRecord, kShowRecordItem);
    shared_.recordOffered = record_.status().fileSeen;
    dialog_.enableWindowMenuItem(window, kWindowMenuShowRecord, shared_.recordOffered);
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
    followRecord();
    switch (shared_.phase) {
    case RunPhase::Scanning:
        scan_.scanStep();
        if (run_.scan.handsetFound) {
            shared_.phase = RunPhase::Draining;
            shared_.identifyingSinceInMs = clock_.nowInMs();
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
        if (run_.conversation.ending != UploadEnding::None) {
            stopBeforeUpload();
        } else if (run_.conversation.versionKnown) {
            shared_.questionShown = true;
            shared_.questionShownAt = record_.localNow();
            screens_.questionScreen();
            shared_.phase = RunPhase::AwaitingAnswer;
        } else {
            showVersionWait();
        }
        break;
    case RunPhase::AwaitingAnswer:
        conversation_.watchWhileAsking();
        if (run_.conversation.ending != UploadEnding::None) stopBeforeUpload();
        break;
    case RunPhase::Uploading:
        onUploadTick();
        break;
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

void RunController::onQueryEndSession() {
    // The dialog layer answers yes unless a shutdown is asked to wait, and a yes cannot be taken
    // back: Windows may show its list of programs that ask to wait for many seconds and then end the
    // session anyway. Until it says whether the session ends, the run must not erase the handset.
    if (!shared_.shutdownBlocked) shared_.sessionEnding = true;
}

void RunController::onSessionEndCancelled() {
    shared_.sessionEnding = false;
    if (shared_.sessionNoticeShown) {
        screens_.clearWaitingNotice();
        shared_.sessionNoticeShown = false;
    }
}

void RunController::showSessionNotice() {
    if (shared_.sessionNoticeShown) return;
    screens_.sessionEndingNotice();
    shared_.sessionNoticeShown = true;
    shared_.waitShownInSeconds = -1;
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
    // Windows may end the process as soon as this message is answered: the line is written now,
    // or kept in a pending file, within a bound a shutdown can afford.
    record_.finish(kRecordWaitAtSessionEndInMs);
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
    recordLeaving();
    // The handset's port, found and kept, gets its own time-outs back now, not at the process's end.
    releaseHandsetPort();
    dialog_.endDialog(window, 0);
}

void RunController::releaseHandsetPort() {
    if (!run_.scan.handsetFound || shared_.handsetPortClosed) return;
    serial_.closePort(run_.scan.channel);
    shared_.handsetPortClosed = true;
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
    case NoButton:
        if (shared_.phase == RunPhase::AwaitingAnswer) recordEnding(RecordOutcome::Declined);
        leave(window);
        break;
    case ExitButton:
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
        if (shared_.sessionEnding) showSessionNotice();
        break;
    default:
        break;
    }
}

bool RunController::uploadUnderWay() const {
    return shared_.phase == RunPhase::Uploading && run_.conversation.step != ProtocolStep::Ended;
}

void RunController::onUploadTick() {
    // Up to the step that sends the "E" the conversation goes on; there it waits for Windows to say
    // whether the session ends, and says so instead of what the handset is waited on for.
    const bool holdForSession = shared_.sessionEnding && run_.conversation.step <= ProtocolStep::SendErase;
    if (holdForSession) {
        showSessionNotice();
        if (run_.conversation.step == ProtocolStep::SendErase) return;
    }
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
        if (!holdForSession) showUploadProgress();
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

void RunController::showVersionWait() {
    const std::int64_t waitedInMs = clock_.nowInMs() - shared_.identifyingSinceInMs;
    if (waitedInMs < kWaitNoticeAfterInMs) return;
    // Told once a second, as the upload's long waits are.
    const auto seconds = static_cast<std::int32_t>(waitedInMs / 1000);
    if (seconds == shared_.versionWaitShownInSeconds) return;
    screens_.versionWaitNotice(seconds);
    shared_.versionWaitShownInSeconds = seconds;
}

void RunController::stopBeforeUpload() {
    // The port failed before the handset was asked to erase: it is as it was, and the port and
    // its claim go now, so that the handset powered up again is found by whichever window looks.
    screens_.stoppedScreen();
    shared_.phase = RunPhase::Stopped;
    // Lost while the question was up, the run has its line; lost while identifying, it never asked.
    recordEnding(RecordOutcome::NotStarted);
    releaseHandsetPort();
    dialog_.flashUntilInFront(shared_.dialogWindow);
}

void RunController::holdAwakeWhileHeard() {
    const bool heardLately = clock_.nowInMs() - run_.conversation.heardAtInMs < kAwakeWithoutHandsetInMs;
    if (heardLately != shared_.awakeHeld) keepAwake(heardLately);
}

void RunController::endUploadWith(UploadEnding ending) {
    if (shared_.askingToStop) dialog_.dismissQuestion();
    if (shared_.shutdownBlocked) blockShutdown(false);
    if (shared_.awakeHeld) keepAwake(false);
    recordEnding(ending == UploadEnding::AllLinesSent            ? RecordOutcome::Upgraded
                 : ending == UploadEnding::PortFailedBeforeErase ? RecordOutcome::NotStarted
                                                                 : RecordOutcome::Stopped);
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
    // A port that stopped answering, or a handset that stopped short, is not needed any more: its
    // handle and claim go now. After success the last line may still be leaving the adapter, and
    // the port stays this window's until OK.
    if (ending != UploadEnding::AllLinesSent) releaseHandsetPort();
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

void RunController::recordEnding(RecordOutcome outcome) {
    if (shared_.recordHandedOver || !shared_.questionShown) return;
    shared_.recordHandedOver = true;
    RecordEntry entry;
    entry.askedAt = shared_.questionShownAt;
    entry.endedAt = record_.localNow();
    entry.portNumber = run_.scan.portNumber;
    entry.handsetVersion = run_.conversation.handsetVersion;
    entry.imageVersion = kImageVersion;
    entry.outcome = outcome;
    entry.linesSent = run_.conversation.linesSent;
    entry.lineCount = shared_.lineCount;
    if (outcome == RecordOutcome::Stopped || outcome == RecordOutcome::NotStarted) {
        entry.reason = reasonGiven(run_.conversation.ending);
    }
    record_.write(recordLine(entry));
}

void RunController::recordLeaving() {
    // The success and stopped screens handed their line over as they were shown; a run that never
    // reached the question writes nothing (recordEnding).
    const bool eraseSent = shared_.phase == RunPhase::Uploading && run_.conversation.step > ProtocolStep::SendErase;
    recordEnding(eraseSent ? RecordOutcome::Abandoned : RecordOutcome::Closed);
}

void RunController::followRecord() {
    const RecordStatus status = record_.status();
    if (status.fileSeen != shared_.recordOffered) {
        shared_.recordOffered = status.fileSeen;
        dialog_.enableWindowMenuItem(shared_.dialogWindow, kWindowMenuShowRecord, status.fileSeen);
    }
    // Only the last screens tell of the record: the line is handed over as they are shown.
    if (shared_.phase != RunPhase::Finished && shared_.phase != RunPhase::Stopped) return;
    const Text notice = recordNoticeText(status);
    if (notice != shared_.recordNotice) {
        screens_.recordNoticeLine(shared_.recordNotice, notice);
        shared_.recordNotice = notice;
    }
}

void RunController::copyDetails(WindowHandle window) {
    RunFacts facts;
    if (run_.scan.handsetFound) facts.portNumber = run_.scan.portNumber;
    if (run_.conversation.versionKnown) facts.handsetVersion = run_.conversation.handsetVersion;
    facts.imageVersion = kImageVersion;
    if (shared_.phase >= RunPhase::Uploading) {
        facts.linesSent = run_.conversation.linesSent;
        facts.lineCount = shared_.lineCount;
    }
    facts.programVersion = kProgramFileVersion;
    facts.now = record_.localNow();
    dialog_.copyText(window, detailsText(dialog_.windowTexts(window), facts));
}

}  // namespace zorvak
