// One line of the upgrade record: what a shop keeps of each handset that reached the question.
#pragma once

#include <cstdint>

#include "core/local_time.h"
#include "core/text.h"

namespace zorvak {

// How a run that reached the question ended, one word each in the record.
enum class RecordOutcome : std::int32_t {
    Upgraded,    // the success screen
    Declined,    // No
    Closed,      // the window closed, or the session ended, before the "E"
    Stopped,     // the stopped screen
    NotStarted,  // the port was lost before the erase
    Abandoned,   // the window closed, or the session ended, after the "E"
};

struct RecordEntry {
    LocalTime askedAt;
    LocalTime endedAt;
    std::int32_t portNumber = 0;
    Text handsetVersion;  // bytes from the device, as the question showed them
    Text imageVersion;
    RecordOutcome outcome = RecordOutcome::Upgraded;
    std::int32_t linesSent = 0;
    std::int32_t lineCount = 0;
    Text reason;  // what the window gave as the reason; empty when none
};

// A version is a reply of the handset's, which may be 64 KiB long: the record keeps this much.
constexpr std::size_t kRecordVersionLength = 64;

Text outcomeWord(RecordOutcome outcome);
// "2026-12-13T14:05:09+01:00"; empty for a time not known.
Text isoLocalTime(const LocalTime& time);
// "20261213T140509", for a file name; "unknown" for a time not known.
Text compactLocalTime(const LocalTime& time);
// A field as CSV writes it: a field that holds a comma, a quote, CR or LF is quoted with each quote
// doubled, and any byte outside printable ASCII (CR and LF among them) becomes "?".
Text csvField(const Text& text);
// The record's first line, with its CR LF.
Text recordHeader();
// The entry as one line, ending in CR LF; nothing the device sent can break it.
Text recordLine(const RecordEntry& entry);
// "upgrades-pending-20261213T140509-4242.csv": a line that found the record held, kept beside it.
Text pendingFileName(const LocalTime& time, std::uint32_t processId);

}  // namespace zorvak
