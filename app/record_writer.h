// The record seam: the window's thread hands its line over and reads back how the writing fares;
// the files are written elsewhere, on a worker that may wait on them.
#pragma once

#include <cstdint>

#include "app/record_keeper.h"
#include "app/upgrade_record.h"
#include "core/text.h"

namespace zorvak {

// At the window's end, and at a session's end (when Windows may end the process as soon as the
// window answers), how long a line still waiting may hold the program before it goes to a pending file.
constexpr std::int32_t kRecordWaitAtEndInMs = 2000;
constexpr std::int32_t kRecordWaitAtSessionEndInMs = 1000;

class RecordWriter {
public:
    virtual ~RecordWriter() = default;

    // The local time now, with the offset from UTC in force now; never fails or waits (known
    // false where the clock cannot be read).
    virtual LocalTime localNow() = 0;
    // Hands the line over and returns at once; the writer tries it until it is written.
    virtual void write(const Text& line) = 0;
    // How the writing fares, as the writer last saw it; never waits on a file.
    virtual RecordStatus status() = 0;
    // The window ends: returns once the line is written or kept in a pending file, or after the
    // wait given, whichever comes first. Nothing to wait for with no line handed over.
    virtual void finish(std::int32_t waitInMs) = 0;
    // Opens the record's folder with the record selected; returns at once.
    virtual void showRecord() = 0;
};

}  // namespace zorvak
