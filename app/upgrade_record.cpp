// One line of the upgrade record: what a shop keeps of each handset that reached the question.
#include "app/upgrade_record.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorvak {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr std::int32_t kMinutesPerHour = 60;
const Text kLineEnd = "\r\n";

Text twoDigits(std::int32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(value));
    return digits;
}

Text fourDigits(std::int32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(value));
    return digits;
}

}  // namespace

Text outcomeWord(RecordOutcome outcome) {
    switch (outcome) {
    case RecordOutcome::Upgraded:
        return "upgraded";
    case RecordOutcome::Declined:
        return "declined";
    case RecordOutcome::Closed:
        return "closed";
    case RecordOutcome::Stopped:
        return "stopped";
    case RecordOutcome::NotStarted:
        return "not-started";
    case RecordOutcome::Abandoned:
        return "abandoned";
    }
    return "";
}

Text isoLocalTime(const LocalTime& time) {
    if (!time.known) return "";
    const std::int32_t offset = std::abs(time.offsetInMinutes);
    return fourDigits(time.year) + "-" + twoDigits(time.month) + "-" + twoDigits(time.day) + "T" +
           twoDigits(time.hour) + ":" + twoDigits(time.minute) + ":" + twoDigits(time.second) +
           (time.offsetInMinutes < 0 ? "-" : "+") + twoDigits(offset / kMinutesPerHour) + ":" +
           twoDigits(offset % kMinutesPerHour);
}

Text compactLocalTime(const LocalTime& time) {
    if (!time.known) return "unknown";
    return fourDigits(time.year) + twoDigits(time.month) + twoDigits(time.day) + "T" + twoDigits(time.hour) +
           twoDigits(time.minute) + twoDigits(time.second);
}

Text csvField(const Text& text) {
    Text field;
    field.reserve(text.size());
    bool quoted = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < kFirstPrintable || byte > kLastPrintable) {
            // CR, LF and NUL among them: a line of the record is never broken by what a device sent.
            // A field that held a line end is still quoted, as CSV quotes one, so a reader sees it was there.
            if (c == '\r' || c == '\n') quoted = true;
            field += '?';
            continue;
        }
        if (c == ',' || c == '"') quoted = true;
        field += c;
        if (c == '"') field += '"';
    }
    return quoted ? "\"" + field + "\"" : field;
}

Text recordHeader() {
    return "question shown,run ended,port,handset version,image version,outcome,lines sent,lines in image,reason" +
           kLineEnd;
}

Text recordLine(const RecordEntry& entry) {
    const Text fields[] = {
        isoLocalTime(entry.askedAt),
        isoLocalTime(entry.endedAt),
        entry.portNumber > 0 ? "COM" + std::to_string(entry.portNumber) : Text(),
        entry.handsetVersion.substr(0, kRecordVersionLength),
        entry.imageVersion.substr(0, kRecordVersionLength),
        outcomeWord(entry.outcome),
        std::to_string(entry.linesSent),
        std::to_string(entry.lineCount),
        entry.reason,
    };
    Text line;
    for (const Text& field : fields) {
        if (&field != &fields[0]) line += ',';
        line += csvField(field);
    }
    return line + kLineEnd;
}

Text pendingFileName(const LocalTime& time, std::uint32_t processId) {
    return "upgrades-pending-" + compactLocalTime(time) + "-" + std::to_string(processId) + ".csv";
}

}  // namespace zorvak
