// The one record of every run variable, shared by all subsystems on the GUI thread.
#pragma once

#include <cstdint>

#include "core/handles.h"
#include "core/line_table.h"
#include "core/text.h"

namespace zorvak {

enum class RunPhase : std::int32_t {
    Scanning = 0,
    Draining = 1,
    Identifying = 2,
    AwaitingAnswer = 3,
    Uploading = 4,
    Finished = 5,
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

struct RunState {
    WindowHandle dialogWindow = nullptr;
    std::int32_t channel = 0;
    FontHandle titleFont = nullptr;
    std::int32_t timerId = 0;
    std::int32_t dialogWidth = 0;
    std::int32_t dialogHeight = 0;
    std::int32_t portNumber = 0;
    std::int32_t portOpen = 0;
    std::int32_t settleTicks = 0;
    std::int32_t handsetFound = 0;
    std::int32_t versionKnown = 0;
    std::int32_t lineReady = 0;
    Text replyBuffer;
    Text replyLine;
    Text handsetVersion;
    RunPhase phase = RunPhase::Scanning;
    ProtocolStep step = ProtocolStep::Start;
    Text signature;
    std::int32_t lineCount = 0;
    std::int32_t linesSent = 0;
    LineTable lines;
};

}  // namespace zorvak
