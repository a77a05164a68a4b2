// Writing the record's line when the file may be held: tried again once a second, and kept in a
// file of its own when the window ends first.
#include "app/record_keeper.h"

#include "app/upgrade_record.h"

namespace zorvak {

RecordKeeper::RecordKeeper(RecordFiles& files) : files_(files) {}

void RecordKeeper::lookForRecord() { status_.fileSeen = files_.recordExists(); }

void RecordKeeper::take(const Text& line) {
    line_ = line;
    waiting_ = true;
    tryAtOnce_ = true;
}

void RecordKeeper::step(std::int64_t nowInMs) {
    if (!waiting_) return;
    if (tryAtOnce_ || nowInMs >= nextTryAtInMs_) {
        tryAtOnce_ = false;
        nextTryAtInMs_ = nowInMs + kRecordRetryInMs;
        tryToWrite();
    }
    if (waiting_ && ending_ && nowInMs >= deadlineInMs_) keepPending();
}

void RecordKeeper::endBy(std::int64_t deadlineInMs, const Text& pendingName) {
    ending_ = true;
    deadlineInMs_ = deadlineInMs;
    pendingName_ = pendingName;
}

std::int64_t RecordKeeper::nextStepAtInMs() const {
    if (!waiting_) return -1;
    if (tryAtOnce_) return 0;
    return ending_ && deadlineInMs_ < nextTryAtInMs_ ? deadlineInMs_ : nextTryAtInMs_;
}

void RecordKeeper::tryToWrite() {
    const RecordOpening opening = files_.openRecord();
    if (opening.error != 0) {
        status_.state = opening.error == kErrorSharingViolation ? RecordState::Waiting : RecordState::Failed;
        status_.error = opening.error;
        return;
    }
    status_.fileSeen = true;
    // Lines of windows that ended while the record was held go in first, in the same write, so
    // a failed write leaves every one of them where it was.
    Text bytes = opening.created ? recordHeader() : Text();
    std::vector<Text> taken;
    for (const Text& name : files_.pendingFiles()) {
        Text content;
        if (!files_.takePending(name, content)) continue;
        taken.push_back(name);
        bytes += content;
        if (!content.empty() && content.back() != '\n') bytes += "\r\n";
    }
    bytes += line_;
    const std::uint32_t error = files_.appendToRecord(bytes);
    files_.closeRecord();
    for (const Text& name : taken) {
        if (error == 0) {
            files_.deleteTaken(name);
        } else {
            files_.returnTaken(name);
        }
    }
    if (error != 0) {
        status_.state = RecordState::Failed;
        status_.error = error;
        return;
    }
    waiting_ = false;
    status_.state = RecordState::Written;
    status_.error = 0;
}

void RecordKeeper::keepPending() {
    const std::uint32_t error = files_.writePending(pendingName_, line_);
    waiting_ = false;
    status_.state = error == 0 ? RecordState::KeptPending : RecordState::Lost;
    status_.error = error;
}

}  // namespace zorvak
