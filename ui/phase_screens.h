// The controls each phase of the run shows: initial, question, upload, progress and success screens.
#pragma once

#include <cstdint>

#include "app/run_state.h"
#include "ui/main_dialog.h"

namespace zorvak {

// The version of the image the program carries; a build with another image names its own.
#ifndef ZORVAK_IMAGE_VERSION
#define ZORVAK_IMAGE_VERSION "V2.007"
#endif
constexpr const char* kImageVersion = ZORVAK_IMAGE_VERSION;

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
