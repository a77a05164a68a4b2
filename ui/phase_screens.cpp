// The controls each phase of the run shows: initial, question, upload, progress and success screens.
#include "ui/phase_screens.h"

#include <string>
#include <vector>

#include "ui/fixed_window.h"

namespace zorvak {
namespace {

// The product name that the initial screen's labels and the search line's announcement sentence
// put into their text.
const Text kProductName = "Zorvak-8";

// Every button that addButton adds shares this size and stands at this top, so only its x differs
// from one screen to the next.
constexpr std::int32_t kButtonWidthInPixels = 94;
constexpr std::int32_t kButtonHeightInPixels = 24;
constexpr std::int32_t kButtonTopInPixels = 200;
// The scan bar starts at x 200 and is the dialog's width less this room, so it widens and narrows
// with the dialog.
constexpr std::int32_t kScanBarRoomInPixels = 350;
constexpr std::int32_t kScanBarHeightInPixels = 4;
// The scan bar runs from 0 to 50 and is set to 1 as soon as it is made.
constexpr std::int32_t kScanBarRangeHigh = 50;
constexpr std::int32_t kScanBarStartPosition = 1;
constexpr std::int32_t kUploadBarMarginInPixels = 100;
constexpr std::int32_t kUploadBarHeightInPixels = 16;
constexpr std::int32_t kPercent = 100;
constexpr std::int32_t kSecondsPerMinute = 60;
// The seconds from which a wait is told in minutes: 119 gives "119 s", 120 gives "2 min", and 179
// also gives "2 min" because the division rounds down.
constexpr std::int32_t kMinutesFromSeconds = 120;
constexpr std::int32_t kExitButtonX = 230;
constexpr std::int32_t kMessageX = 175;
constexpr std::int32_t kAdviceLine1Y = 100;
constexpr std::int32_t kStatusLineX = 140;
constexpr std::int32_t kStatusLineY = 160;
constexpr std::int32_t kAdviceLine2Y = 120;
constexpr std::int32_t kSameVersionY = 110;
// Between the scan bar (170 to 174) and the buttons (from 200), across the whole client area: the
// longest text, two port names and a count, does not fit right of the picture.
constexpr std::int32_t kSearchLineX = kLabelMarginInPixels / 2;
// This one spot, below the scan bar and above the buttons, is shared in turn by the search line,
// the identifying wait on the status label and the record notice.
constexpr std::int32_t kSearchLineY = 178;
// Used twice: as the port count at which both names are written out, and as how many names come
// before the count in the portsInUseText line for other programs and in the list of ports present.
constexpr std::size_t kPortsNamedInFull = 2;
// Device Manager's problem code for a device disabled there (CM_PROB_DISABLED).
constexpr std::uint32_t kProblemDisabled = 22;

// Port 4 gives "COM4".
Text portText(std::int32_t port) { return "COM" + std::to_string(port); }

// "COM4", "COM4 and COM6", then the first named ports and a count of the others.
Text portListText(const std::vector<std::int32_t>& ports, std::size_t namedBeforeCount) {
    // The list must not be empty, since ports[0] is read here; every caller checks for an empty
    // list first.
    if (ports.size() == 1) return portText(ports[0]);
    if (ports.size() == kPortsNamedInFull) return portText(ports[0]) + " and " + portText(ports[1]);
    Text text = portText(ports[0]);
    // For ports {4, 6, 9, 11} with namedBeforeCount 2, this gives "COM4, COM6 and 2 more"; with
    // namedBeforeCount 1 the loop does not run, which gives "COM4 and 3 more".
    for (std::size_t i = 1; i < namedBeforeCount; ++i) text += ", " + portText(ports[i]);
    return text + " and " + std::to_string(ports.size() - namedBeforeCount) + " more";
}

}  // namespace

// Each reason starts with a blank, like the other status-line texts; endings that are not listed
// get no reason.
Text stopReasonText(UploadEnding ending) {
    switch (ending) {
    case UploadEnding::HandsetDone:
        return " The handset ended the upload early.";
    case UploadEnding::LineNotWhole:
        return " A line could not be sent to the handset.";
    case UploadEnding::PortFailed:
    case UploadEnding::PortFailedBeforeErase:
        return " The serial port stopped responding.";
    default:
        return "";
    }
}

std::int32_t percentOf(std::int32_t linesSent, std::int32_t lineCount) {
    // The product is worked out in 64 bits so that linesSent times 100 cannot overflow; 199 of 200
    // lines gives 99, since the division rounds down.
    return lineCount > 0 ? static_cast<std::int32_t>(std::int64_t{linesSent} * kPercent / lineCount) : 0;
}

Text percentText(std::int32_t linesSent, std::int32_t lineCount) {
    return " " + std::to_string(percentOf(linesSent, lineCount)) + "%";
}

// Only the first non-empty group is told, even when ports are in use in several ways at once.
Text portsInUseText(const PortsInUse& inUse) {
    if (!inUse.byPrograms.empty()) {
        const bool one = inUse.byPrograms.size() == 1;
        return portListText(inUse.byPrograms, kPortsNamedInFull) +
               (one ? " is in use by another program." : " are in use by other programs.");
    }
    if (!inUse.byWindows.empty()) {
        const bool one = inUse.byWindows.size() == 1;
        // One port named before the count: with two, the longest such line (three-digit ports and
        // count) would not fit the window at 200 %.
        return portListText(inUse.byWindows, 1) + (one ? " is in use by another window of this program."
                                                       : " are in use by other windows of this program.");
    }
    if (!inUse.byOtherUsers.empty()) {
        const bool one = inUse.byOtherUsers.size() == 1;
        // One port named before the count, as for other windows, for the same room at 200 %.
        return portListText(inUse.byOtherUsers, 1) +
               (one ? " is in use by this program for another user." : " are in use by this program for other users.");
    }
    return "";
}

Text adapterTroubleText(const AdapterTrouble& adapter) {
    if (!adapter.found) return "";
    // A device counts as disabled either by its own flag or by problem code 22; any other code is
    // shown as a number in the text.
    if (adapter.disabled || adapter.problemCode == kProblemDisabled) {
        return "A USB serial adapter is disabled in Device Manager.";
    }
    return "A USB serial adapter has no working driver (Device Manager code " + std::to_string(adapter.problemCode) +
           ").";
}

// The first non-empty text wins, so ports in use hide adapter trouble, and adapter trouble hides
// the talking ports, the missing port and the ports present.
Text searchLineText(const SearchSight& sight) {
    Text text = portsInUseText(sight.inUse);
    if (!text.empty()) return text;
    text = adapterTroubleText(sight.adapter);
    if (!text.empty()) return text;
    if (!sight.talking.empty()) {
        // One port named before the count, as for other windows' ports: two three-digit names and a
        // count would not fit the line at 200 %.
        return portListText(sight.talking, 1) + (sight.talking.size() == 1 ? " sends" : " send") + " data, but not " +
               kProductName + "'s announcement.";
    }
    if (sight.noPort) return "No serial port on this PC. Plug in the cable's adapter.";
    if (!sight.present.empty())
        return "Serial ports on this PC: " + portListText(sight.present, kPortsNamedInFull) + ".";
    return "";
}

// Whole seconds are shown below the threshold, and whole minutes (rounded down) from it on.
Text waitDurationText(std::int32_t seconds) {
    if (seconds < kMinutesFromSeconds) return std::to_string(seconds) + " s";
    return std::to_string(seconds / kSecondsPerMinute) + " min";
}

PhaseScreens::PhaseScreens(const SharedState& shared, const ConversationState& conversation, MainDialog& dialog)
    : shared_(shared), conversation_(conversation), dialog_(dialog) {}

// Each label is the dialog's width less the label margin, whatever its x.
void PhaseScreens::addLabel(std::int32_t id, const Text& text, std::int32_t x, std::int32_t y) {
    dialog_.addControl(shared_.dialogWindow, id, ControlKind::Label, text, x, y,
                       shared_.dialogWidth - kLabelMarginInPixels, kLabelHeightInPixels, kLabelStyle, 0);
}

void PhaseScreens::addButton(std::int32_t id, const Text& text, std::int32_t x) {
    dialog_.addControl(shared_.dialogWindow, id, ControlKind::Button, text, x, kButtonTopInPixels, kButtonWidthInPixels,
                       kButtonHeightInPixels, kButtonStyle, 0);
}

// The first screen: Exit, the scan bar, the connect message, the power-up hint and the searching
// text. MessageLine2 is made empty so that later screens can rewrite it.
void PhaseScreens::initialScreen() {
    WindowHandle window = shared_.dialogWindow;
    addButton(ExitButton, "Exit", 230);
    dialog_.addControl(window, ScanProgressBar, ControlKind::ProgressBar, "", 200, 170,
                       shared_.dialogWidth - kScanBarRoomInPixels, kScanBarHeightInPixels, kScanBarStyle, 0);
    dialog_.setProgressRange(window, ScanProgressBar, 0, kScanBarRangeHigh);
    dialog_.setProgressPosition(window, ScanProgressBar, kScanBarStartPosition);
    addLabel(MessageLine1, "Connect " + kProductName + " to a Serial Port", 175, 50);
    addLabel(MessageLine2, "", 175, 75);
    // The hint stands at the same place as the still-empty MessageLine2, which questionScreen
    // fills only after it removes this label.
    addLabel(PowerUpLabel, "Power-up " + kProductName + " while holding the RUN button", 175, 75);
    addLabel(SearchingLabel, "Searching for " + kProductName + "...", 210, 140);
}

void PhaseScreens::searchLine(const Text& text) {
    WindowHandle window = shared_.dialogWindow;
    // An empty text removes the line; otherwise searchLineShown, which the caller keeps, decides
    // whether the label is made or only rewritten.
    if (text.empty()) {
        dialog_.removeControl(window, SearchLineLabel);
    } else if (shared_.searchLineShown.empty()) {
        dialog_.addControl(window, SearchLineLabel, ControlKind::Label, text, kSearchLineX, kSearchLineY,
                           shared_.dialogWidth - kLabelMarginInPixels, kLabelHeightInPixels, kCentredLabelStyle, 0);
    } else {
        dialog_.setControlText(window, SearchLineLabel, text);
    }
}

void PhaseScreens::versionWaitNotice(std::int32_t seconds) {
    WindowHandle window = shared_.dialogWindow;
    const Text text = " Waiting " + waitDurationText(seconds) + " for the handset to give its version";
    // A negative value means the notice is not up yet; from zero up, only its text is changed.
    if (shared_.versionWaitShownInSeconds >= 0) {
        dialog_.setControlText(window, UploadStatusLabel, text);
        return;
    }
    // The search is over: its line under the bar gives its place to what the run waits for now.
    dialog_.removeControl(window, SearchLineLabel);
    dialog_.addControl(window, UploadStatusLabel, ControlKind::Label, text, kSearchLineX, kSearchLineY,
                       shared_.dialogWidth - kLabelMarginInPixels, kLabelHeightInPixels, kCentredLabelStyle, 0);
}

// This rewrites UploadStatusLabel, so it needs that label to exist already, as made by
// versionWaitNotice or uploadScreen.
void PhaseScreens::sessionEndingNotice() {
    dialog_.setControlText(shared_.dialogWindow, UploadStatusLabel, " Waiting: Windows is ending the session.");
}

// Works like searchLine, except that the caller passes the text shown now instead of this class
// reading it from the shared state.
void PhaseScreens::recordNoticeLine(const Text& shown, const Text& notice) {
    WindowHandle window = shared_.dialogWindow;
    if (notice.empty()) {
        dialog_.removeControl(window, RecordNoticeLabel);
    } else if (shown.empty()) {
        dialog_.addControl(window, RecordNoticeLabel, ControlKind::Label, notice, kSearchLineX, kSearchLineY,
                           shared_.dialogWidth - kLabelMarginInPixels, kLabelHeightInPixels, kCentredLabelStyle, 0);
    } else {
        dialog_.setControlText(window, RecordNoticeLabel, notice);
    }
}

// The search and identifying controls are removed, and so is Exit; the two message lines stay and
// are given the question below.
void PhaseScreens::questionScreen() {
    WindowHandle window = shared_.dialogWindow;
    dialog_.removeControl(window, SearchLineLabel);
    dialog_.removeControl(window, UploadStatusLabel);
    dialog_.removeControl(window, ScanProgressBar);
    dialog_.removeControl(window, SearchingLabel);
    dialog_.removeControl(window, ExitButton);
    dialog_.removeControl(window, PowerUpLabel);
    // Versions have no defined order: only the very text the question shows is compared, and an
    // upgrade to the same version is still the technician's to choose.
    if (conversation_.handsetVersion == kImageVersion) {
        addLabel(SameVersionLabel, " The handset already has this version.", kMessageX, kSameVersionY);
    }
    addButton(YesButton, "Yes", 170);
    addButton(NoButton, "No", 280);
    // Both lines begin with a blank, like the other message texts, and the second line gets the
    // image's version.
    dialog_.setControlText(window, MessageLine1, " Would you like to upgrade " + conversation_.handsetVersion);
    dialog_.setControlText(window, MessageLine2, Text(" to version ") + kImageVersion + "?");
}

void PhaseScreens::uploadScreen() {
    WindowHandle window = shared_.dialogWindow;
    dialog_.removeControl(window, YesButton);
    dialog_.removeControl(window, NoButton);
    dialog_.removeControl(window, SameVersionLabel);
    // The status label is made empty here; progressUpdate and waitingNotice fill it in later.
    addLabel(UploadStatusLabel, "", kStatusLineX, kStatusLineY);
    dialog_.addControl(window, UploadProgressBar, ControlKind::ProgressBar, "", 50, 185,
                       shared_.dialogWidth - kUploadBarMarginInPixels, kUploadBarHeightInPixels, kUploadBarStyle, 0);
    // The bar counts lines, so its position is linesSent itself, with no percent step in between.
    dialog_.setProgressRange(window, UploadProgressBar, 0, shared_.lineCount);
    dialog_.setProgressPosition(window, UploadProgressBar, 0);
}

void PhaseScreens::progressUpdate() {
    WindowHandle window = shared_.dialogWindow;
    // The bar and the label are both driven from the same linesSent, so they always agree.
    dialog_.setProgressPosition(window, UploadProgressBar, conversation_.linesSent);
    dialog_.setControlText(window, UploadStatusLabel,
                           " Uploading firmware ... " + percentText(conversation_.linesSent, shared_.lineCount));
}

void PhaseScreens::waitingNotice(std::int32_t seconds) {
    Text what;
    // Any step other than the two named here is told as getting ready.
    switch (conversation_.step) {
    case ProtocolStep::WaitErased:
        what = "to erase";
        break;
    case ProtocolStep::WaitAck:
        what = conversation_.linesSent > 0 ? "to take line " + std::to_string(conversation_.linesSent) : "to get ready";
        break;
    default:
        what = "to get ready";
        break;
    }
    dialog_.setControlText(shared_.dialogWindow, UploadStatusLabel,
                           " Waiting " + waitDurationText(seconds) + " for the handset " + what);
}

void PhaseScreens::clearWaitingNotice() { dialog_.setControlText(shared_.dialogWindow, UploadStatusLabel, ""); }

void PhaseScreens::stoppedScreen() {
    WindowHandle window = shared_.dialogWindow;
    dialog_.removeControl(window, UploadProgressBar);
    // If the upload had begun, the status label from uploadScreen is still there and is reused;
    // otherwise the controls of the earlier screens are removed and a new status label is made.
    if (shared_.phase != RunPhase::Uploading) {
        // Stopped before the upload began: the searching or question controls go, Exit among them
        // to come back in its place below, and the status line comes for the reason.
        for (const std::int32_t id : {SearchLineLabel, ScanProgressBar, SearchingLabel, PowerUpLabel, UploadStatusLabel,
                                      SameVersionLabel, ExitButton, YesButton, NoButton}) {
            dialog_.removeControl(window, id);
        }
        addLabel(UploadStatusLabel, "", kStatusLineX, kStatusLineY);
    }
    // Only a port failure before the erase means the handset was left unchanged; every other
    // ending reports how far the upload got.
    if (conversation_.ending == UploadEnding::PortFailedBeforeErase) {
        dialog_.setControlText(window, MessageLine1, " The upgrade did not start.");
        dialog_.setControlText(window, MessageLine2, " The handset was not changed.");
    } else {
        dialog_.setControlText(
            window, MessageLine1,
            " The upgrade stopped at" + percentText(conversation_.linesSent, shared_.lineCount) + ".");
        dialog_.setControlText(window, MessageLine2, " The handset has no working firmware.");
    }
    // The advice lines sit below the message lines, at the same x.
    addLabel(AdviceLine1, " Power it off, then on holding RUN,", kMessageX, kAdviceLine1Y);
    addLabel(AdviceLine2, " and run the upgrade again.", kMessageX, kAdviceLine2Y);
    dialog_.setControlText(window, UploadStatusLabel, stopReasonText(conversation_.ending));
    // Exit goes back in at the same x it had on the first screen, after everything else so that it
    // is added last.
    addButton(ExitButton, "Exit", kExitButtonX);
}

void PhaseScreens::successScreen() {
    WindowHandle window = shared_.dialogWindow;
    dialog_.removeControl(window, UploadProgressBar);
    dialog_.removeControl(window, UploadStatusLabel);
    // The message lines from the question screen stay and are rewritten; OK takes the centre place
    // that Exit has.
    addButton(OkButton, "OK", 230);
    dialog_.setControlText(window, MessageLine1, " Programming was successful");
    dialog_.setControlText(window, MessageLine2, " Click OK to Exit");
}

}  // namespace zorvak
