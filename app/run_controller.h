// The dialog's message handler: the 15 ms tick that sequences scan, identification and upload,
// and the answers to the buttons.
#pragma once

#include <cstdint>

#include "app/record_writer.h"
#include "app/upgrade_record.h"
#include "core/clock.h"
#include "core/run_state.h"
#include "core/tick_period.h"
#include "protocol/upgrade_conversation.h"
#include "serial/detection_scan.h"
#include "serial/device_census.h"
#include "serial/serial_channel.h"
#include "ui/main_dialog.h"
#include "ui/phase_screens.h"

namespace zorvak {

constexpr std::int32_t kRunTimerId = 1;
// With no byte from the handset for this long, the status line says what the upload waits for.
constexpr std::int64_t kWaitNoticeAfterInMs = 10 * 1000;
// With no byte from the handset for this long, the machine may sleep again: a stalled upload left
// at the bench must not keep a laptop awake overnight. Bytes coming again take the request back.
constexpr std::int64_t kAwakeWithoutHandsetInMs = 5 * 60 * 1000;

class RunController {
public:
    // Writes only the shared part (phase, timer); reads the scan's and the conversation's parts
    // through the const view of the whole record.
    RunController(SharedState& shared, const RunState& run, MainDialog& dialog, SerialChannel& serial,
                  DeviceCensus& census, DetectionScan& scan, UpgradeConversation& conversation, PhaseScreens& screens,
                  Clock& clock, RecordWriter& record);

    std::intptr_t handleMessage(WindowHandle window, std::uint32_t message, std::uintptr_t firstParameter,
                                std::intptr_t secondParameter);

private:
    void onInitDialog(WindowHandle window);
    // A close asked by the user or another program: at once, or after asking during the upload.
    void onClose(WindowHandle window);
    // Windows ends the session, and may end the process with no window destruction to follow; or
    // an installer closes the program and the session goes on. Either way the program ends.
    void onSessionEnd(WindowHandle window);
    // Windows asks whether the session may end; or, having asked, says it does not end after all.
    void onQueryEndSession();
    void onSessionEndCancelled();
    void showSessionNotice();
    // Lets go of everything the run holds of the machine: the timer, the ports, the requests.
    void releaseAll(WindowHandle window);
    // Exit, No, OK and an agreed close: the timer stops, the handset's port closes, the dialog ends.
    void leave(WindowHandle window);
    // Closes the found handset's port, which lets its claim go, once; later calls do nothing.
    void releaseHandsetPort();
    // Identifying: a version long in coming is told; a port that failed ends the run before it
    // changed the handset.
    void showVersionWait();
    void stopBeforeUpload();
    // From the "E" that has the handset erase until the upload ends: the handset has no working
    // firmware until the last line is in, so a close asks first and a shutdown is asked to wait.
    bool handsetAtStake() const;
    void blockShutdown(bool blocked);
    void onTick();
    // The searching screen's line follows what the scan and the census see, when that changes.
    bool searchSightChanged() const;
    void showSearchLine();
    // A census finished: what it found wrong with an adapter shows at once while searching.
    void onCensus();
    void onUploadTick();
    // The bar and the percentage as the lines go, or what the upload waits for when it waits long.
    void showUploadProgress();
    void holdAwakeWhileHeard();
    void endUploadWith(UploadEnding ending);
    void onCommand(WindowHandle window, std::int32_t controlId);
    // Between the Yes and the end of the upload: Windows is asked to stay awake.
    bool uploadUnderWay() const;
    void showUploadOnTaskbar(TaskbarProgress progress);
    void keepAwake(bool held);

    // The record: one line for a run that reached the question, handed over once, when it ends.
    void recordEnding(RecordOutcome outcome);
    // A way out that no screen decided: before the "E" the handset is as it was, after it not.
    void recordLeaving();
    // What the last screen says of the record while the line waits, and whether the window menu
    // offers to show it; from the writer's status, read on each tick.
    void followRecord();
    void copyDetails(WindowHandle window);

    SharedState& shared_;
    const RunState& run_;
    MainDialog& dialog_;
    SerialChannel& serial_;
    DeviceCensus& census_;
    DetectionScan& scan_;
    UpgradeConversation& conversation_;
    PhaseScreens& screens_;
    Clock& clock_;
    RecordWriter& record_;
};

}  // namespace zorvak
