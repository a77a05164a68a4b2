// The controls each phase of the run shows: initial, question, upload, progress and success screens.
#pragma once

#include <cstdint>

#include "core/run_state.h"
#include "ui/image_version.h"
#include "ui/main_dialog.h"

namespace zorvak {

// The whole percentage of the image sent, rounded down; 0 for an empty image.
std::int32_t percentOf(std::int32_t linesSent, std::int32_t lineCount);
// " 57%": a blank where a sign would stand, the digits, then the percent sign.
Text percentText(std::int32_t linesSent, std::int32_t lineCount);
// Why an upload that ended without success stopped, as the stopped screen says it.
Text stopReasonText(UploadEnding ending);
// What the searching screen says of ports someone else has: "COM4 is in use by another program.",
// "COM4 and COM6 are in use by other programs.", "COM4, COM6 and 2 more are in use by other
// programs."; of ports where other windows of this program have found their handsets, "COM4 is in
// use by another window of this program.", "COM4 and COM6 are ...", "COM4 and 2 more are in use by
// other windows of this program."; of ports where windows in other users' sessions (or elevated
// copies) have, "COM4 is in use by this program for another user.", "COM4 and COM6 are ...",
// "COM4 and 2 more are in use by this program for other users.". One kind is told, the first of:
// other programs, other windows, other users. A terminal program holding a port shows nothing,
// while a window that has its handset names its port in its caption; another user's window is out
// of this user's reach and needs that user, so it comes last, as the least the technician can do
// from here. Empty when no port is in use.
Text portsInUseText(const PortsInUse& inUse);
// What the searching screen says of a USB serial adapter the census found without a working driver
// ("... (Device Manager code 28).") or disabled; empty when it found none.
Text adapterTroubleText(const AdapterTrouble& adapter);
// The searching screen's one line, the first that holds of: the ports in use (portsInUseText), an
// adapter's trouble, the ports that send data but not the announcement ("COM1 sends data, but not
// Zorvak-8's announcement.", "COM1 and COM3 send ...", "COM1 and 2 more send ..."), no port at all
// for a whole pass, and the ports that exist ("Serial ports on this PC: COM1, COM3 and 2 more.").
// Empty when none holds.
Text searchLineText(const SearchSight& sight);
// How long a wait has lasted, as the status line says it: "12 s", and "3 min" from two minutes on.
Text waitDurationText(std::int32_t seconds);

class PhaseScreens {
public:
    // Reads the window and the line count from the shared part, and the version and the lines
    // sent from the conversation's part; writes no state, only the window.
    PhaseScreens(const SharedState& shared, const ConversationState& conversation, MainDialog& dialog);

    void initialScreen();
    // The searching screen's line, from the text it shows now (shared searchLineShown) to the one it
    // is to show: added, rewritten, or taken away when the text is empty.
    void searchLine(const Text& text);
    // Identifying: how long the handset has been waited on for its version, in the place of the
    // search's line under the bar.
    void versionWaitNotice(std::int32_t seconds);
    // Whether to upgrade the handset's version to the image's; when the two are the same text, a
    // line says so, and No stays the default all the same.
    void questionScreen();
    void uploadScreen();
    void progressUpdate();
    // The status line says what the upload has waited for, and how long, with no byte from the handset.
    void waitingNotice(std::int32_t seconds);
    // Before the first line: the status line empty again, as it was.
    void clearWaitingNotice();
    // Windows was told the session may end: the upload holds before the erase and says why.
    void sessionEndingNotice();
    void successScreen();
    // The run ended without success: how far the upload got (or that it never started, when the
    // port failed before the erase, from identifying the handset on), why, what the handset is left
    // with and what to do; Exit, the default button, in Exit's place on the first screen. Called
    // while the phase is still the one that stopped.
    void stoppedScreen();

    // The last screen's line on the record, in the place of the searching screen's line on ports
    // in use: from what it says now to what it is to say (empty: no line).
    void recordNoticeLine(const Text& shown, const Text& notice);

private:
    void addLabel(std::int32_t id, const Text& text, std::int32_t x, std::int32_t y);
    void addButton(std::int32_t id, const Text& text, std::int32_t x);

    const SharedState& shared_;
    const ConversationState& conversation_;
    MainDialog& dialog_;
};

}  // namespace zorvak
