// The record on Windows: upgrades.csv in the user's local application data, written on a worker.
#pragma once

#include <memory>

#include "app/record_writer.h"

namespace zorvak {

class Win32RecordWriter : public RecordWriter {
public:
    // Starts the worker, which first looks whether the record exists (for the window menu).
    Win32RecordWriter();
    // Waits as finish(kRecordWaitAtEndInMs) does; a worker still stuck in a file call is left to
    // the process's end, holding only what it owns.
    ~Win32RecordWriter() override;
    Win32RecordWriter(const Win32RecordWriter&) = delete;
    Win32RecordWriter& operator=(const Win32RecordWriter&) = delete;

    LocalTime localNow() override;
    void write(const Text& line) override;
    RecordStatus status() override;
    void finish(std::int32_t waitInMs) override;
    void showRecord() override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace zorvak
