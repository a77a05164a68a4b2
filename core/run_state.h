// The one record of every run variable, grouped by the subsystem that writes each part.
#pragma once

#include <cstdint>
#include <vector>

#include "core/handles.h"
#include "core/line_table.h"
#include "core/local_time.h"
#include "core/text.h"

namespace zorvak {

enum class RunPhase : std::int32_t {
    Scanning = 0,
    Draining = 1,
    Identifying = 2,
    AwaitingAnswer = 3,
    Uploading = 4,
    Finished = 5,
    // The upload ended without success; the window says so and offers Exit.
    Stopped = 6,
};

enum class ProtocolStep : std::int32_t {
    Start = 0,
    WaitAnnounce = 1,
    SendYes1 = 2,
    WaitVersion = 3,
    SendYes2 = 4,
    WaitPrompt1 = 5,
    SendErase = 6,
    WaitErased = 7,
    SendYes3 = 8,
    WaitPrompt2 = 9,
    SendProgram = 10,
    WaitAck = 11,
    SendLine = 12,
    Ended = 20,
};

// How the upload ended, recorded by the conversation where it happens; the controller maps it to
// the screen, the taskbar button and the keep-awake request.
enum class UploadEnding : std::int32_t {
    None = 0,
    AllLinesSent = 1,
    HandsetDone = 2,   // the handset said "Done" while lines remained
    LineNotWhole = 3,  // a line's write failed or fell short
    PortFailed = 4,    // asking or reading the port kept failing (adapter pulled, port dead after sleep)
    // The port failed so before the "E" left: the handset was never erased and is as it was.
    PortFailedBeforeErase = 5,
};

// Ports whose open the window could not have because someone else has them, ascending: another
// program holds them (the system refused the open as for a device already open), another window of
// this program has found its handset there, or a window of this program in another user's session
// (or an elevated copy) has. A port another window only listens to is in none of them.
struct PortsInUse {
    std::vector<std::int32_t> byPrograms;
    std::vector<std::int32_t> byWindows;
    std::vector<std::int32_t> byOtherUsers;
    bool empty() const { return byPrograms.empty() && byWindows.empty() && byOtherUsers.empty(); }
    bool operator==(const PortsInUse& other) const {
        return byPrograms == other.byPrograms && byWindows == other.byWindows && byOtherUsers == other.byOtherUsers;
    }
    bool operator!=(const PortsInUse& other) const { return !(*this == other); }
};

// What a census of the PC's devices last found wrong with a USB serial adapter: nothing, a driver
// that does not work (with Device Manager's problem code), or an adapter disabled there.
struct AdapterTrouble {
    bool found = false;
    bool disabled = false;
    std::uint32_t problemCode = 0;
    bool operator==(const AdapterTrouble& other) const {
        return found == other.found && disabled == other.disabled && problemCode == other.problemCode;
    }
    bool operator!=(const AdapterTrouble& other) const { return !(*this == other); }
};

// What the searching screen's line is made from, each port list ascending: the ports in use, a
// census's adapter trouble, the ports that sent bytes but no announcement on two passes in a row,
// whether a whole pass has been made and found no port, and the ports the last pass found.
struct SearchSight {
    PortsInUse inUse;
    AdapterTrouble adapter;
    std::vector<std::int32_t> talking;
    bool noPort = false;
    std::vector<std::int32_t> present;
    bool operator==(const SearchSight& other) const {
        return inUse == other.inUse && adapter == other.adapter && talking == other.talking && noPort == other.noPort &&
               present == other.present;
    }
    bool operator!=(const SearchSight& other) const { return !(*this == other); }
};

// The scan's part, written by DetectionScan alone; the others read the channel it opened and
// whether the handset announced itself there.
struct ScanState {
    std::int32_t channel = 0;
    std::int32_t portNumber = 0;
    bool portOpen = false;
    std::int32_t settleTicks = 0;
    // An open that did not finish within its tick, and the ticks waited on it so far.
    bool opening = false;
    std::int32_t openWaitTicks = 0;
    bool handsetFound = false;
    // The ports above COM49 that this pass tries after COM49, ascending; read as each pass starts.
    std::vector<std::int32_t> listedPorts;
    // The scan bar over one pass: the port number up to COM49, then one step for each listed port
    // tried; the upper end counts the pass's listed ports (0 until the first pass starts).
    std::int32_t barPosition = 0;
    std::int32_t barHigh = 0;
    // Ports found in use so far in this pass; and what the last finished pass found, less each
    // port that has opened or failed otherwise since: what the searching screen tells.
    PortsInUse inUseThisPass;
    PortsInUse inUse;
    // Ports this pass found to exist (every one tried but those Windows knows no device of), and
    // those that sent bytes without the announcement; the last pass's talkers, told only when they
    // talk again, since one pass may catch a slow handset in the middle of its announcement. What
    // the last finished pass found, less each port found absent or silent since, is what the
    // searching screen tells; noPortLastPass once a whole pass has found no port at all.
    std::vector<std::int32_t> presentThisPass;
    std::vector<std::int32_t> talkingThisPass;
    std::vector<std::int32_t> talkingLastPass;
    std::vector<std::int32_t> present;
    std::vector<std::int32_t> talking;
    bool noPortLastPass = false;
    bool firstPassStarted = false;
};

// The reply assembler's part: bytes from the handset that do not yet form a reply line, and how
// many bytes it has taken from the port so far, framed or discarded.
struct ReplyState {
    Text buffer;
    std::uint64_t bytesTaken = 0;
    // A lone "*" was framed, and the CR LF the handset may have sent after it has not come yet.
    bool acknowledgementLineEndDue = false;
};

// The conversation's part, written by UpgradeConversation alone once start-up has set it out.
struct ConversationState {
    ProtocolStep step = ProtocolStep::Start;
    // Image lines sent; equally the index of the next entry of the line table to send.
    std::int32_t linesSent = 0;
    Text handsetVersion;
    bool versionKnown = false;
    UploadEnding ending = UploadEnding::None;
    // The last moment the handset was heard from or sent something (clock milliseconds), and the
    // reply assembler's byte count seen then.
    std::int64_t heardAtInMs = 0;
    std::uint64_t bytesHeard = 0;
    // Since when every query or read of the port has failed; portFailing false while it works.
    bool portFailing = false;
    std::int64_t portFailingSinceInMs = 0;
};

// What start-up fills in and the run controller and the phase screens share: the window, the
// phase, and the image's lines with the signature the scan looks for.
struct SharedState {
    WindowHandle dialogWindow = nullptr;
    FontHandle titleFont = nullptr;
    std::int32_t timerId = 0;
    std::int32_t dialogWidth = 0;
    std::int32_t dialogHeight = 0;
    RunPhase phase = RunPhase::Scanning;
    // The scan bar's upper end as the controller last set it from the scan (0: not yet).
    std::int32_t scanBarHigh = 0;
    // What the searching screen's line is made from now, and the text it shows (empty: no line).
    SearchSight searchShown;
    Text searchLineShown;
    // What the last census of devices found wrong with a USB serial adapter.
    AdapterTrouble adapterTrouble;
    // What the upload display shows beyond the bar: the keep-awake request held, the seconds of a
    // long wait on the handset shown in the status line (-1: none), and the percentage the taskbar
    // button was last told (-1: none yet).
    bool awakeHeld = false;
    std::int32_t waitShownInSeconds = -1;
    std::int32_t taskbarPercent = -1;
    // From the erase until the upload ends: a shutdown is asked to wait, and closing asks first;
    // askingToStop while that question is up.
    bool shutdownBlocked = false;
    bool askingToStop = false;
    // Windows was told the session may end, and has not yet said whether it ends: the run holds
    // before the "E", and the upload's status line says why while it holds.
    bool sessionEnding = false;
    bool sessionNoticeShown = false;
    // The handset's port was closed, with its claim, when the run stopped short.
    bool handsetPortClosed = false;
    // When identifying the handset began (clock milliseconds), and the seconds of a long wait for its
    // version shown so far (-1: none).
    std::int64_t identifyingSinceInMs = 0;
    std::int32_t versionWaitShownInSeconds = -1;
    // Whether and when the question was shown, for the record; the run's line handed to the record (at most
    // one per run); what the last screen says of the record (empty: nothing); and whether the
    // window menu offers to show the record.
    bool questionShown = false;
    LocalTime questionShownAt;
    bool recordHandedOver = false;
    Text recordNotice;
    bool recordOffered = false;
    Text signature;
    std::int32_t lineCount = 0;
    LineTable lines;
};

// Each subsystem takes its own part writable and a const view of what it only reads.
struct RunState {
    ScanState scan;
    ReplyState reply;
    ConversationState conversation;
    SharedState shared;
};

}  // namespace zorvak
