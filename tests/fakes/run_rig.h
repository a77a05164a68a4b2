// The whole core wired to the fakes: the program as start-up builds it, driven tick by tick.
#pragma once

#include "app/program.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_device_census.h"
#include "tests/fakes/fake_main_dialog.h"
#include "tests/fakes/fake_record_writer.h"
#include "tests/fakes/fake_serial_channel.h"

namespace zorvak {

struct RunRig {
    RunState state;
    FakeSerialChannel serial;
    FakeMainDialog dialog;
    FakeDeviceCensus census;
    FakeClock clock;
    FakeRecordWriter record;
    std::vector<std::int32_t> pauses;
    Program program{state, dialog, serial, census, clock, [this](std::int32_t ms) { pauses.push_back(ms); }, record};
    RunController& controller = program.controller();
    DetectionScan& scan = program.scan();
    PhaseScreens& screens = program.screens();

    std::int32_t start() { return program.run(); }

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
