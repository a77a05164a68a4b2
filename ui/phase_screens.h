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
    // Reads the window and the line count from the shared part, and the version and the lines
    // sent from the conversation's part; writes no state, only the window.
    PhaseScreens(const SharedState& shared, const ConversationState& conversation, MainDialog& dialog);

    void initialScreen();
    void questionScreen();
    void uploadScreen();
    void progressUpdate();
    void successScreen();

private:
    void addLabel(std::int32_t id, const Text& text, std::int32_t x, std::int32_t y);
    void addButton(std::int32_t id, const Text& text, std::int32_t x);

    const SharedState& shared_;
    const ConversationState& conversation_;
    MainDialog& dialog_;
};

}  // namespace zorvak
