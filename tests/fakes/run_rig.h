// The whole core wired to the fakes: the program as start-up builds it, driven tick by tick.
#pragma once

#include "app/run_controller.h"
#include "app/startup.h"
#include "protocol/reply_assembler.h"
#include "protocol/upgrade_conversation.h"
#include "serial/detection_scan.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_main_dialog.h"
#include "tests/fakes/fake_serial_channel.h"
#include "ui/phase_screens.h"

namespace zorvak {

struct RunRig {
    RunState state;
    FakeSerialChannel serial;
    FakeMainDialog dialog;
    FakeClock clock;
    std::vector<std::int32_t> pauses;
    DetectionScan scan{state.scan, state.shared, serial, [this](std::int32_t ms) { pauses.push_back(ms); }};
    ReplyAssembler assembler{state.reply, state.scan, serial};
    UpgradeConversation conversation{state.conversation, state.scan, state.shared, serial, assembler, clock};
    PhaseScreens screens{state.shared, state.conversation, dialog};
    RunController controller{state.shared, state, dialog, serial, scan, conversation, screens, clock};

    std::int32_t start() {
        return startUp(state, dialog, [this](WindowHandle w, std::uint32_t m, std::uintptr_t f, std::intptr_t s) {
            return controller.handleMessage(w, m, f, s);
        });
    }

    // One 15 ms tick: devices send, then the timer message reaches the controller.
    void tick() {
        clock.advance(kTickPeriodInMs);
        serial.advanceTick();
        dialog.tick();
    }

    // Ticks until the condition holds; false if it did not within the limit.
    template <typename Condition>
    bool tickUntil(Condition condition, std::int32_t limit) {
        for (std::int32_t i = 0; i < limit; ++i) {
            if (condition()) return true;
            tick();
        }
        return condition();
    }
};

}  // namespace zorvak
