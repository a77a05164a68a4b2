// The whole program put together once: the run's parts over one run record, the two seams to
// Windows and the clock. The exe builds it on the Win32 seams; every test that runs the program
// builds it on fakes, or on a real seam and a fake, so a test runs the program the exe runs.
#pragma once

#include <cstdint>

#include "app/record_writer.h"
#include "app/run_controller.h"
#include "core/clock.h"
#include "core/run_state.h"
#include "protocol/reply_assembler.h"
#include "protocol/upgrade_conversation.h"
#include "serial/detection_scan.h"
#include "serial/device_census.h"
#include "serial/serial_channel.h"
#include "ui/main_dialog.h"
#include "ui/phase_screens.h"

namespace zorvak {

class Program {
public:
    // The run record, seams and clock outlive the program; pause is what the scan waits with right
    // after a port opens (Sleep in the exe; a test records it or leaves it empty).
    Program(RunState& state, MainDialog& dialog, SerialChannel& serial, DeviceCensus& census, Clock& clock,
            DetectionScan::Pause pause, RecordWriter& record);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Start-up with the run controller as the window's handler: returns the exit code once the
    // dialog has ended (with a fake dialog, once it has been shown).
    std::int32_t run();
    // The run controller as a message handler, for a test that shows the window itself.
    MessageHandler handler();

    RunController& controller() { return controller_; }
    DetectionScan& scan() { return scan_; }
    PhaseScreens& screens() { return screens_; }

private:
    RunState& state_;
    MainDialog& dialog_;
    DetectionScan scan_;
    ReplyAssembler assembler_;
    UpgradeConversation conversation_;
    PhaseScreens screens_;
    RunController controller_;
};

}  // namespace zorvak
