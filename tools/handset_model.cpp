// The handset's side of the wire dialogue, as a pure state machine driven by a clock in
// milliseconds; shared by the pty simulator and the in-process handset of the unit tests.
#include "tools/handset_model.h"

#include <algorithm>
#include <utility>

namespace zorvak {
namespace {

const std::string kLineEnd = "\r\n";
constexpr std::int64_t kChatterIntervalMs = 20;
constexpr std::int64_t kGarbageChunkBytes = 4000;
constexpr std::int64_t kGarbageChunkGapMs = 20;  // about 200 KB/s: a fast device, but one the line can carry
constexpr std::int64_t kGlueRepeatDelayMs = 200;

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
    if (options_.behaviour == HandsetBehaviour::Silent) state_ = State::Silent;
}

void HandsetModel::queue(const std::string& bytes, std::int64_t atMs) { pending_.push_back({atMs, bytes}); }

std::int64_t HandsetModel::nextDueMs() const {
    std::int64_t due = -1;
    for (const Pending& p : pending_) due = due < 0 ? p.atMs : std::min(due, p.atMs);
    if (state_ == State::Boot || options_.behaviour == HandsetBehaviour::Chatter) {
        due = due < 0 ? nextAnnounceMs_ : std::min(due, nextAnnounceMs_);
    }
    return due;
}

std::string HandsetModel::poll(std::int64_t nowMs) {
    std::string out;
    if (options_.behaviour == HandsetBehaviour::Chatter) {
        while (nextAnnounceMs_ <= nowMs) {
            out += "TEMP 21.5C HUMIDITY 40%" + kLineEnd;
            nextAnnounceMs_ += kChatterIntervalMs;
        }
        return out;
    }
    if (state_ == State::Boot) {
        while (nextAnnounceMs_ <= nowMs) {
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
            nextAnnounceMs_ += std::max<std::int64_t>(1, options_.announceIntervalMs);
        }
    }
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.atMs < b.atMs; });
    auto due = pending_.begin();
    while (due != pending_.end() && due->atMs <= nowMs) {
        out += due->bytes;
        ++due;
    }
    pending_.erase(pending_.begin(), due);
    return out;
}

void HandsetModel::onCommand(char command, std::int64_t nowMs) {
    ++commands_;
    if (options_.stopAfterCommand >= 0 && commands_ >= options_.stopAfterCommand) {
        state_ = State::Silent;
        pending_.clear();
        return;
    }
    switch (state_) {
    case State::Boot:
        if (command == 'Y') {
            state_ = State::Version;
            queue(options_.versionLine + kLineEnd, nowMs);
        }
        break;
    case State::Version:
    case State::Menu:
        if (command == 'Y') {
            state_ = State::Menu;
            queue("E or P?" + kLineEnd, nowMs);
        } else if (command == 'E') {
            state_ = State::Erasing;
            std::int64_t at = nowMs;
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
                    at += kGarbageChunkGapMs;
                    left -= chunk;
                }
                // End the garbage as a line of its own, well before the real reply.
                queue(kLineEnd, at);
                at += kGlueRepeatDelayMs;
            }
            queue("Erased" + kLineEnd, std::max(at, nowMs + options_.eraseDelayMs));
        } else if (command == 'P') {
            state_ = State::Programming;
            queue("*", nowMs);
        }
        break;
    case State::Erasing:
        if (command == 'Y') {
            state_ = State::Menu;
            queue("E or P?" + kLineEnd, nowMs);
        }
        break;
    default:
        break;
    }
}

void HandsetModel::onImageLine(const std::string& line, std::int64_t nowMs) {
    ++imageLines_;
    if (!isValidHexRecord(line)) ++badLines_;
    lineLog_.push_back(line);
    if (options_.stopAfterLine >= 0 && imageLines_ >= options_.stopAfterLine) {
        state_ = State::Silent;
        return;
    }
    if (imageLines_ == options_.doneAfterLine) {
        queue("Done" + kLineEnd, nowMs);
        state_ = State::Silent;
        return;
    }
    if (imageLines_ == options_.glueAtLine) {
        queue("*" + kLineEnd + "*" + kLineEnd, nowMs);
        queue("*", nowMs + kGlueRepeatDelayMs);
        return;
    }
    queue("*", nowMs);
}

void HandsetModel::receive(const std::string& bytes, std::int64_t nowMs) {
    received_ += bytes;
    for (char c : bytes) {
        if (state_ == State::Silent) continue;
        if (state_ == State::Programming) {
            partialLine_.push_back(c);
            if (partialLine_.size() >= 2 && partialLine_.compare(partialLine_.size() - 2, 2, kLineEnd) == 0) {
                onImageLine(partialLine_.substr(0, partialLine_.size() - 2), nowMs);
                partialLine_.clear();
            }
        } else {
            onCommand(c, nowMs);
        }
    }
}

}  // namespace zorvak
