// The controls each phase of the run shows: initial, question, upload, progress and success screens.
#pragma once

#include <cstdint>

#include "core/run_state.h"
#include "ui/image_version.h"
#include "ui/main_dialog.h"

namespace zorvak {

// " 57%": a blank where a sign would stand, the digits, then the percent sign.
Text percentText(std::int32_t linesSent, std::int32_t lineCount);

class PhaseScreens {
public:
    PhaseScreens(RunState& state, MainDialog& dialog);

    void initialScreen();
    void questionScreen();
    void uploadScreen();
    void progressUpdate();
    void successScreen();

private:
    void addLabel(std::int32_t id, const Text& text, std::int32_t x, std::int32_t y);
    void addButton(std::int32_t id, const Text& text, std::int32_t x);

    RunState& state_;
    MainDialog& dialog_;
};

}  // namespace zorvak
