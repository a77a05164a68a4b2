// The handset's side of the wire dialogue, as a pure state machine driven by a clock in
// milliseconds; shared by the pty simulator and the in-process handset of the unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvak {

enum class HandsetBehaviour {
    Normal,
    Silent,         // never sends anything
    Chatter,        // a steady stream of other text, never the announcement
    LowerCase,      // announces "zq-8" CR LF
    NoCarriageReturn,  // announces "ZQ-8" LF
};

struct HandsetOptions {
    HandsetBehaviour behaviour = HandsetBehaviour::Normal;
    std::string versionLine = "ZQ-8 V1.05";
    std::int64_t announceIntervalMs = 100;
    std::int64_t eraseDelayMs = 500;
    std::int64_t doneAfterLine = -1;      // answer "Done" instead of "*" to this line (1-based)
    std::int64_t stopAfterLine = -1;      // fall silent after this line
    std::int64_t stopAfterCommand = -1;   // fall silent after this many command bytes ("Y", "E", "P")
    std::int64_t glueAtLine = -1;         // acknowledge this line with two glued "*" CR LF, then again alone
    std::int64_t garbageWhileErasing = 0; // bytes of garbage without CR LF sent during the erase
};

class HandsetModel {
public:
    explicit HandsetModel(HandsetOptions options);

    // Bytes the program wrote to the handset.
    void receive(const std::string& bytes, std::int64_t nowMs);
    // Bytes the handset sends by now (possibly several replies in one chunk if they fell due together).
    std::string poll(std::int64_t nowMs);
    // Next moment at which poll may have something to send, or -1.
    std::int64_t nextDueMs() const;

    const std::string& received() const { return received_; }
    std::int64_t imageLines() const { return imageLines_; }
    std::int64_t badLines() const { return badLines_; }
    const std::vector<std::string>& lineLog() const { return lineLog_; }
    bool programming() const { return state_ == State::Programming; }

private:
    enum class State { Boot, Version, Menu, Erasing, Programming, Silent };

    void queue(const std::string& bytes, std::int64_t atMs);
    void onCommand(char command, std::int64_t nowMs);
    void onImageLine(const std::string& line, std::int64_t nowMs);

    struct Pending {
        std::int64_t atMs;
        std::string bytes;
    };

    HandsetOptions options_;
    State state_ = State::Boot;
    std::int64_t nextAnnounceMs_ = 0;
    std::vector<Pending> pending_;
    std::string received_;
    std::string partialLine_;
    std::int64_t imageLines_ = 0;
    std::int64_t badLines_ = 0;
    std::int64_t commands_ = 0;
    std::vector<std::string> lineLog_;
};

// Whether the text is one Intel HEX record with a valid length byte and checksum.
bool isValidHexRecord(const std::string& line);

}  // namespace zorvak
