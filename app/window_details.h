// What Ctrl+C and the window menu's "Copy details" put on the clipboard: what the window says, then
// the facts of the run a support desk asks for first.
#pragma once

#include <cstdint>
#include <vector>

#include "core/local_time.h"
#include "core/text.h"

namespace zorvak {

// Each fact is told only when known: a port number of 0, an empty version, a line count of -1 are not.
struct RunFacts {
    std::int32_t portNumber = 0;
    Text handsetVersion;
    Text imageVersion;
    std::int32_t linesSent = -1;
    std::int32_t lineCount = -1;
    Text programVersion;
    LocalTime now;
};

// The window's texts one to a line (the blank the labels start with left off), then "Port: COM4",
// "Handset version: V1.05", "Image version: V2.007", "Lines sent: 2377 of 5283", "Program version:
// 2.7.0.0" and "Time: 2026-12-13T14:05:09+01:00"; every line ends in CR LF.
Text detailsText(const std::vector<Text>& windowTexts, const RunFacts& facts);

}  // namespace zorvak
