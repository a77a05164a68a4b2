// The handset's side of the wire dialogue, as a pure state machine driven by a clock in
// microseconds; shared by the pty simulator and the in-process handset of the unit tests.
#include "tools/handset_model.h"

#include <algorithm>
#include <utility>

namespace zorvak {
namespace {

const std::string kLineEnd = "\r\n";
constexpr std::int64_t kChatterIntervalUs = 20 * kMicrosecondsPerMillisecond;
constexpr std::int64_t kGarbageChunkBytes = 4000;
// About 200 KB/s: a fast device, but one the line can carry.
constexpr std::int64_t kGarbageChunkGapUs = 20 * kMicrosecondsPerMillisecond;
constexpr std::int64_t kGlueRepeatDelayUs = 200 * kMicrosecondsPerMillisecond;
// After a flood the reply waits this long on a quiet line, so that a program held up by a busy
// machine for a moment still reads the flood's end before the reply, as it would on a real line
// whose device pauses before answering.
constexpr std::int64_t kQuietAfterFloodUs = 1000 * kMicrosecondsPerMillisecond;

std::int64_t microseconds(std::int64_t milliseconds) { return milliseconds * kMicrosecondsPerMillisecond; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool isValidHexRecord(const std::string& line) {
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) return false;
    std::vector<int> bytes;
    for (std::size_t i = 1; i < line.size(); i += 2) {
        const int high = hexValue(line[i]);
        const int low = hexValue(line[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(high * 16 + low);
    }
    if (static_cast<std::size_t>(bytes[0]) + 5 != bytes.size()) return false;
    int sum = 0;
    for (int b : bytes) sum += b;
    return (sum & 0xFF) == 0;
}

HandsetModel::HandsetModel(HandsetOptions options) : options_(std::move(options)) {
    if (options_.behaviour == HandsetBehaviour::Silent || options_.behaviour == HandsetBehaviour::Off) {
        state_ = State::Silent;
    }
}

void HandsetModel::powerUp(std::int64_t nowUs) {
    state_ = options_.behaviour == HandsetBehaviour::Silent ? State::Silent : State::Boot;
    nextAnnounceUs_ = nowUs;
    inFlight_.clear();
    pending_.clear();
    partialLine_.clear();
    ackLineEndOwed_ = false;
    heldAckUs_ = -1;
}

void HandsetModel::releaseHold(std::int64_t nowUs) {
    if (heldAckUs_ < 0) return;
    queueUploadReply("*", std::max(nowUs, heldAckUs_));
    heldAckUs_ = -1;
}

void HandsetModel::queue(const std::string& bytes, std::int64_t atUs, std::int64_t quietBeforeUs) {
    pending_.push_back({atUs, bytes, quietBeforeUs});
}

std::int64_t HandsetModel::arrivalUs(std::int64_t startUs, std::int64_t byteIndex) const {
    // From the write's start each time, so that rounding to whole microseconds never adds up.
    return startUs + byteIndex * kBitsPerByteOnTheWire * kMicrosecondsPerSecond / options_.lineRateBaud;
}

std::int64_t HandsetModel::nextDueUs() const {
    std::int64_t due = -1;
    auto earliest = [&due](std::int64_t atUs) { due = due < 0 ? atUs : std::min(due, atUs); };
    for (const Pending& p : pending_) earliest(std::max(p.atUs, lastHandedOutUs_ + p.quietBeforeUs));
    if (state_ == State::Boot || options_.behaviour == HandsetBehaviour::Chatter) earliest(nextAnnounceUs_);
    if (!inFlight_.empty()) {
        const Burst& next = inFlight_.front();
        earliest(arrivalUs(next.startUs, static_cast<std::int64_t>(next.arrived)));
    }
    return due;
}

void HandsetModel::deliverArrivedBy(std::int64_t nowUs) {
    while (!inFlight_.empty()) {
        Burst& burst = inFlight_.front();
        while (burst.arrived < burst.bytes.size()) {
            const std::int64_t atUs = arrivalUs(burst.startUs, static_cast<std::int64_t>(burst.arrived));
            if (atUs > nowUs) return;
            arrive(burst.bytes[burst.arrived++], atUs, burst.writtenUs);
        }
        inFlight_.pop_front();
    }
}

std::string HandsetModel::poll(std::int64_t nowUs, bool senderIdle) {
    deliverArrivedBy(nowUs);
    std::string out;
    if (!senderIdle) return out;
    if (options_.behaviour == HandsetBehaviour::Chatter) {
        while (nextAnnounceUs_ <= nowUs) {
            out += "TEMP 21.5C HUMIDITY 40%" + kLineEnd;
            nextAnnounceUs_ += kChatterIntervalUs;
        }
        return out;
    }
    if (state_ == State::Boot && options_.announceByteGapMs > 0) {
        // Byte by byte, like a handset that feeds its UART one character at a time: a reader can
        // find any part of an announcement waiting, and the rest follows even after a "Y".
        while (nextAnnounceUs_ <= nowUs) {
            const std::string announcement = "ZQ-8" + kLineEnd;
            for (std::size_t i = 0; i < announcement.size(); ++i) {
                const auto offset = static_cast<std::int64_t>(i) * microseconds(options_.announceByteGapMs);
                queue(announcement.substr(i, 1), nextAnnounceUs_ + offset);
            }
            const auto length = static_cast<std::int64_t>(announcement.size());
            nextAnnounceUs_ +=
                std::max(microseconds(options_.announceIntervalMs), length * microseconds(options_.announceByteGapMs));
        }
    } else if (state_ == State::Boot) {
        while (nextAnnounceUs_ <= nowUs) {
            switch (options_.behaviour) {
            case HandsetBehaviour::LowerCase:
                out += "zq-8" + kLineEnd;
                break;
            case HandsetBehaviour::NoCarriageReturn:
                out += "ZQ-8\n";
                break;
            default:
                out += "ZQ-8" + kLineEnd;
                break;
            }
            nextAnnounceUs_ += std::max<std::int64_t>(1, microseconds(options_.announceIntervalMs));
        }
    }
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.atUs < b.atUs; });
    auto due = pending_.begin();
    while (due != pending_.end() && due->atUs <= nowUs) {
        if (due->quietBeforeUs > 0 && (!out.empty() || nowUs < lastHandedOutUs_ + due->quietBeforeUs)) break;
        out += due->bytes;
        ++due;
    }
    pending_.erase(pending_.begin(), due);
    if (!out.empty()) lastHandedOutUs_ = nowUs;
    return out;
}

void HandsetModel::onCommand(char command, std::int64_t nowUs) {
    commands_.push_back(command);
    commandTimesUs_.push_back(nowUs);
    if (options_.stopAfterCommand >= 0 && static_cast<std::int64_t>(commands_.size()) >= options_.stopAfterCommand) {
        state_ = State::Silent;
        pending_.clear();
        return;
    }
    switch (state_) {
    case State::Boot:
        if (command == 'Y') {
            state_ = State::Version;
            // An announcement under way is finished before the reply.
            std::int64_t at = afterPendingUs(nowUs);
            if (options_.crossingAnnouncementMs >= 0) {
                queue("ZQ-8" + kLineEnd, at);
                at += microseconds(options_.crossingAnnouncementMs);
            }
            queue(options_.versionLine + kLineEnd, at);
        }
        break;
    case State::Version:
    case State::Menu:
        if (command == 'Y') {
            state_ = State::Menu;
            queue("E or P?" + kLineEnd, nowUs);
        } else if (command == 'E') {
            state_ = State::Erasing;
            std::int64_t at = nowUs;
            if (options_.garbageWhileErasing > 0) {
                std::int64_t left = options_.garbageWhileErasing;
                std::uint32_t seed = 12345;
                while (left > 0) {
                    const std::int64_t chunk = std::min(left, kGarbageChunkBytes);
                    std::string bytes;
                    for (std::int64_t i = 0; i < chunk; ++i) {
                        seed = seed * 1103515245u + 12345u;
                        char c = static_cast<char>(32 + (seed >> 16) % 95);
                        bytes.push_back(c);
                    }
                    queue(bytes, at);
                    at += kGarbageChunkGapUs;
                    left -= chunk;
                }
                // End the garbage as a line of its own, and let it be read before the real reply.
                queue(kLineEnd, at);
                at += kQuietAfterFloodUs;
            }
            const std::int64_t quietUs = options_.garbageWhileErasing > 0 ? kQuietAfterFloodUs : 0;
            queue("Erased" + kLineEnd, std::max(at, nowUs + microseconds(options_.eraseDelayMs)), quietUs);
        } else if (command == 'P') {
            state_ = State::Programming;
            queueUploadReply("*", nowUs);
        }
        break;
    case State::Erasing:
        if (command == 'Y') {
            state_ = State::Menu;
            queue("E or P?" + kLineEnd, nowUs);
        }
        break;
    default:
        break;
    }
}

void HandsetModel::onImageLine(const std::string& line, std::int64_t nowUs) {
    ++imageLines_;
    if (!isValidHexRecord(line)) ++badLines_;
    lineLog_.push_back(line);
    lineTimesUs_.push_back(nowUs);
    if (options_.stopAfterLine >= 0 && imageLines_ >= options_.stopAfterLine) {
        state_ = State::Silent;
        return;
    }
    // Whatever the answer, it comes once the line has been written to flash.
    const std::int64_t programmedUs = nowUs + microseconds(options_.programDelayMs);
    if (imageLines_ == options_.doneAfterLine) {
        queueUploadReply("Done" + kLineEnd, programmedUs);
        state_ = State::Silent;
        return;
    }
    if (imageLines_ == options_.pauseAfterLine) {
        queueUploadReply("*", programmedUs + microseconds(options_.pauseMs));
        return;
    }
    if (std::find(options_.holdAtLines.begin(), options_.holdAtLines.end(), imageLines_) !=
        options_.holdAtLines.end()) {
        heldAckUs_ = programmedUs;
        return;
    }
    if (imageLines_ == options_.glueAtLine) {
        queue("*" + kLineEnd + "*" + kLineEnd, programmedUs);
        queue("*", programmedUs + kGlueRepeatDelayUs, kGlueRepeatDelayUs);
        return;
    }
    queueUploadReply("*", programmedUs);
}

void HandsetModel::queueUploadReply(const std::string& reply, std::int64_t atUs) {
    if (!options_.ackLineEndWithNext) {
        queue(reply, atUs);
        return;
    }
    queue((ackLineEndOwed_ ? kLineEnd : "") + reply, atUs);
    ackLineEndOwed_ = reply == "*";
}

std::int64_t HandsetModel::afterPendingUs(std::int64_t nowUs) const {
    std::int64_t latest = nowUs;
    for (const Pending& p : pending_) latest = std::max(latest, p.atUs);
    return latest;
}

void HandsetModel::arrive(char c, std::int64_t atUs, std::int64_t writtenUs) {
    received_.push_back(c);
    if (state_ == State::Silent) return;
    if (state_ == State::Programming) {
        if (partialLine_.empty()) lineWrittenTimesUs_.push_back(writtenUs);
        partialLine_.push_back(c);
        if (partialLine_.size() >= 2 && partialLine_.compare(partialLine_.size() - 2, 2, kLineEnd) == 0) {
            onImageLine(partialLine_.substr(0, partialLine_.size() - 2), atUs);
            partialLine_.clear();
        }
    } else {
        onCommand(c, atUs);
    }
}

void HandsetModel::receive(const std::string& bytes, std::int64_t nowUs) {
    if (options_.lineRateBaud <= 0) {
        for (char c : bytes) arrive(c, nowUs, nowUs);
        return;
    }
    // Bytes still on the line go first; the bytes of this write follow them on the wire.
    deliverArrivedBy(nowUs);
    if (bytes.empty()) return;
    const std::int64_t startUs = std::max(nowUs, lineFreeUs_);
    lineFreeUs_ = arrivalUs(startUs, static_cast<std::int64_t>(bytes.size()));
    inFlight_.push_back({nowUs, startUs, bytes});
    deliverArrivedBy(nowUs);
}

}  // namespace zorvak
