// The dialog's message handler: the 15 ms tick that sequences scan, identification and upload,
// and the answers to the buttons.
#pragma once

#include <cstdint>

#include "core/run_state.h"
#include "protocol/upgrade_conversation.h"
#include "serial/detection_scan.h"
#include "serial/serial_channel.h"
#include "ui/main_dialog.h"
#include "ui/phase_screens.h"

namespace zorvak {

constexpr std::int32_t kRunTimerId = 1;
constexpr std::int32_t kTickPeriodInMs = 15;
static_assert(kTickPeriodInMs == kScanStepPeriodInMs, "the scan counts its open limit in timer ticks");

class RunController {
public:
    // Writes only the shared part (phase, timer); reads the scan's and the conversation's parts
    // through the const view of the whole record.
    RunController(SharedState& shared, const RunState& run, MainDialog& dialog, SerialChannel& serial,
                  DetectionScan& scan, UpgradeConversation& conversation, PhaseScreens& screens);

    std::intptr_t handleMessage(WindowHandle window, std::uint32_t message, std::uintptr_t firstParameter,
                                std::intptr_t secondParameter);

private:
    void onInitDialog(WindowHandle window);
    void onTick();
    void onCommand(WindowHandle window, std::int32_t controlId);
    // Between the Yes and the end of the upload: Windows is asked to stay awake.
    bool uploadUnderWay() const;
    void showUploadOnTaskbar(TaskbarProgress progress);
    void endUpload(TaskbarProgress progress);

    SharedState& shared_;
    const RunState& run_;
    MainDialog& dialog_;
    SerialChannel& serial_;
    DetectionScan& scan_;
    UpgradeConversation& conversation_;
    PhaseScreens& screens_;
    // The scan bar's upper end as last set from the scan.
    std::int32_t scanBarHigh_ = 0;
};

}  // namespace zorvak
