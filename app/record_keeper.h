// Writing the record's line when the file may be held: tried again once a second, and kept in a
// file of its own when the window ends first. Runs on the writer's worker; never on the window's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace zorvak {

// What Windows says when another program has the file open without write sharing (a spreadsheet).
constexpr std::uint32_t kErrorSharingViolation = 32;  // ERROR_SHARING_VIOLATION
constexpr std::int64_t kRecordRetryInMs = 1000;
constexpr Text::size_type kPendingFileMaxBytes = 64 * 1024;

struct RecordOpening {
    std::uint32_t error = 0;  // 0, or the Windows error of the open
    bool created = false;     // this open made the file: its writer writes the header
};

// The files the record is made of, in the record's folder. Every call may take long (a virus
// scanner holds an open for hundreds of milliseconds) and reports a Windows error number, 0 for none.
class RecordFiles {
public:
    virtual ~RecordFiles() = default;

    // Makes the missing folders, then opens the record to append (created when missing), sharing
    // reading and writing with other windows. At most one record is open at a time.
    virtual RecordOpening openRecord() = 0;
    // One write of all the bytes at the record's end: lines written by several windows never mix.
    virtual std::uint32_t appendToRecord(const Text& bytes) = 0;
    // Closes the open record; nothing when none is open.
    virtual void closeRecord() = 0;
    // Whether the record exists, without opening it.
    virtual bool recordExists() = 0;
    // The names of pending files in the record's folder, in no order.
    virtual std::vector<Text> pendingFiles() = 0;
    // Takes a pending file for this writer alone (no other writer can take it after) and reads at
    // most kPendingFileMaxBytes of it; false if another writer took it first or it cannot be read.
    virtual bool takePending(const Text& name, Text& content) = 0;
    // A taken file whose lines are in the record is deleted; one whose lines are not goes back.
    virtual void deleteTaken(const Text& name) = 0;
    virtual void returnTaken(const Text& name) = 0;
    // Makes a new file of that name beside the record holding the bytes.
    virtual std::uint32_t writePending(const Text& name, const Text& bytes) = 0;
};

enum class RecordState : std::int32_t {
    NothingToWrite,
    Waiting,  // the file is held by another program; tried again each second
    Failed,   // another error; tried again each second
    Written,
    KeptPending,  // the window ended first: the line is in a pending file
    Lost,         // the pending file could not be written either
};

struct RecordStatus {
    RecordState state = RecordState::NothingToWrite;
    std::uint32_t error = 0;
    // The record exists, as this writer last saw it.
    bool fileSeen = false;
    bool operator==(const RecordStatus& other) const {
        return state == other.state && error == other.error && fileSeen == other.fileSeen;
    }
    bool operator!=(const RecordStatus& other) const { return !(*this == other); }
};

class RecordKeeper {
public:
    explicit RecordKeeper(RecordFiles& files);

    // Once, before any line: whether the record is there already.
    void lookForRecord();
    // The window's line, tried at the next step.
    void take(const Text& line);
    // Tries the line when it is due (at once, then each kRecordRetryInMs).
    void step(std::int64_t nowInMs);
    // The window ends: the line is tried until the deadline, then goes to the pending file named.
    void endBy(std::int64_t deadlineInMs, const Text& pendingName);
    // When step has something to do next; -1 when it has nothing more to do.
    std::int64_t nextStepAtInMs() const;
    bool lineWaiting() const { return waiting_; }
    const RecordStatus& status() const { return status_; }

private:
    void tryToWrite();
    void keepPending();

    RecordFiles& files_;
    Text line_;
    bool waiting_ = false;
    bool tryAtOnce_ = false;
    std::int64_t nextTryAtInMs_ = 0;
    bool ending_ = false;
    std::int64_t deadlineInMs_ = 0;
    Text pendingName_;
    RecordStatus status_;
};

}  // namespace zorvak
