// The handset's side of the wire dialogue, as a pure state machine driven by a clock in
// microseconds; shared by the pty simulator and the in-process handset of the unit tests.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zorvak {

enum class HandsetBehaviour {
    Normal,
    Silent,            // never sends anything
    Chatter,           // a steady stream of other text, never the announcement
    LowerCase,         // announces "zq-8" CR LF
    NoCarriageReturn,  // announces "ZQ-8" LF
    Off,               // sends nothing until powered up, then runs as Normal
};

constexpr std::int64_t kMicrosecondsPerMillisecond = 1000;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
// 8N1: a start bit, eight data bits and a stop bit carry each byte.
constexpr std::int64_t kBitsPerByteOnTheWire = 10;

struct HandsetOptions {
    HandsetBehaviour behaviour = HandsetBehaviour::Normal;
    std::string versionLine = "ZQ-8 V1.05";
    std::int64_t announceIntervalMs = 100;
    std::int64_t eraseDelayMs = 500;
    // Programming one image line into flash, between its last byte and its "*".
    std::int64_t programDelayMs = 3;
    // 0: the program's bytes arrive the moment they are written, as on a pty. Otherwise they
    // arrive at this rate: byte k of a write k * 10 bits later, each write queued behind the last.
    std::int64_t lineRateBaud = 0;
    std::int64_t doneAfterLine = -1;     // answer "Done" instead of "*" to this line (1-based)
    std::int64_t stopAfterLine = -1;     // fall silent after this line
    std::int64_t stopAfterCommand = -1;  // fall silent after this many command bytes ("Y", "E", "P")
    std::int64_t glueAtLine = -1;        // acknowledge this line with two glued "*" CR LF, then again alone
    // Acknowledges with "*" CR LF, each "*" going out alone and its CR LF only with the next reply,
    // as a handset whose writes are cut between the two does.
    bool ackLineEndWithNext = false;
    std::int64_t garbageWhileErasing = 0;  // bytes of garbage without CR LF sent during the erase
    // On the first "Y", one more announcement goes out at once, as if it had crossed the "Y" on the
    // wire, and the version line only this long after it (-1: the version line at once, alone).
    std::int64_t crossingAnnouncementMs = -1;
    // Announcements go out one byte at a time, this far apart (0: each in one piece).
    std::int64_t announceByteGapMs = 0;
    // Falls silent for this long after this image line (1-based), then acknowledges it and goes on.
    std::int64_t pauseAfterLine = -1;
    std::int64_t pauseMs = 0;
    // Holds the acknowledgement of each of these image lines (1-based) until released.
    std::vector<std::int64_t> holdAtLines;
};

class HandsetModel {
public:
    explicit HandsetModel(HandsetOptions options);

    // Bytes the program wrote to the handset at this moment; they reach the handset at once or,
    // with a line rate, byte by byte as the line carries them.
    void receive(const std::string& bytes, std::int64_t nowUs);
    // Bytes the handset sends by now (possibly several replies in one chunk if they fell due together).
    // With senderIdle false, what the handset sent before has not all left yet: bytes from the
    // program still reach the handset, but nothing new is handed out, so a reply that must follow
    // a quiet moment cannot end up glued to a backlog.
    std::string poll(std::int64_t nowUs, bool senderIdle = true);
    // Next moment at which poll may have something to send or a byte reaches the handset, or -1.
    std::int64_t nextDueUs() const;
    // Powered up again in its boot mode, as a technician does with a handset whose window was
    // closed: whatever it was doing or about to send is dropped, and it announces from nowUs on.
    // What it received before stays in the record (received, commands, lines and their times).
    void powerUp(std::int64_t nowUs);
    // Lets go of an acknowledgement held at one of holdAtLines: it goes out now, or once the line
    // is programmed if that is later. Nothing happens while none is held.
    void releaseHold(std::int64_t nowUs);

    // Every byte that has reached the handset, and the moment each image line was complete.
    const std::string& received() const { return received_; }
    const std::string& commands() const { return commands_; }
    const std::vector<std::int64_t>& commandTimesUs() const { return commandTimesUs_; }
    const std::vector<std::int64_t>& lineTimesUs() const { return lineTimesUs_; }
    // The moment the program wrote the first byte of each image line.
    const std::vector<std::int64_t>& lineWrittenTimesUs() const { return lineWrittenTimesUs_; }
    std::int64_t imageLines() const { return imageLines_; }
    std::int64_t badLines() const { return badLines_; }
    const std::vector<std::string>& lineLog() const { return lineLog_; }
    bool programming() const { return state_ == State::Programming; }

private:
    enum class State { Boot, Version, Menu, Erasing, Programming, Silent };

    // quietBeforeUs: the reply leaves only that long after the previous bytes were handed out,
    // however late those were, so that the program reads it on its own.
    void queue(const std::string& bytes, std::int64_t atUs, std::int64_t quietBeforeUs = 0);
    void arrive(char c, std::int64_t atUs, std::int64_t writtenUs);
    void deliverArrivedBy(std::int64_t nowUs);
    std::int64_t arrivalUs(std::int64_t startUs, std::int64_t byteIndex) const;
    void onCommand(char command, std::int64_t nowUs);
    void onImageLine(const std::string& line, std::int64_t nowUs);
    // Queues a reply of the upload, after the line end an earlier "*" still owes.
    void queueUploadReply(const std::string& reply, std::int64_t atUs);
    // The latest moment anything queued is due, or nowUs if that is later.
    std::int64_t afterPendingUs(std::int64_t nowUs) const;

    struct Pending {
        std::int64_t atUs;
        std::string bytes;
        std::int64_t quietBeforeUs;
    };
    // One write of the program, on its way along the line.
    struct Burst {
        std::int64_t writtenUs;
        std::int64_t startUs;
        std::string bytes;
        std::size_t arrived = 0;
    };

    HandsetOptions options_;
    State state_ = State::Boot;
    std::int64_t nextAnnounceUs_ = 0;
    std::int64_t lineFreeUs_ = 0;
    std::deque<Burst> inFlight_;
    std::vector<Pending> pending_;
    std::int64_t lastHandedOutUs_ = 0;
    std::string received_;
    std::string partialLine_;
    std::string commands_;
    std::vector<std::int64_t> commandTimesUs_;
    std::vector<std::int64_t> lineTimesUs_;
    std::vector<std::int64_t> lineWrittenTimesUs_;
    std::int64_t imageLines_ = 0;
    std::int64_t badLines_ = 0;
    bool ackLineEndOwed_ = false;
    // The programmed moment of a held acknowledgement (-1: none held).
    std::int64_t heldAckUs_ = -1;
    std::vector<std::string> lineLog_;
};

// Whether the text is one Intel HEX record with a valid length byte and checksum.
bool isValidHexRecord(const std::string& line);

}  // namespace zorvak
