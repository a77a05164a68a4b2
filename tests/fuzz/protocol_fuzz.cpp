// The device side of the wire dialogue as arbitrary bytes in arbitrary chunks: the input's first
// bytes choose the chunk sizes, the rest is what the device sends; the input may also have the
// write of the next image line fail, after nothing or a few of its bytes went out. The conversation runs from its
// first step against a three-line image, one step per chunk, as the run controller drives it,
// until the last line has been written. The same input also cuts a well-behaved handset's replies
// into reads, and that handset must get the whole image.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "image/image_lines.h"
#include "protocol/reply_assembler.h"
#include "protocol/upgrade_conversation.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_serial_channel.h"
#include "tests/fuzz/invariant.h"

namespace {

using namespace zorvak;

const Text kImage = ":020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n";
const Text kImageLines[] = {":020000040000FA", ":0400000001020304F2", ":00000001FF"};
constexpr std::int32_t kImageLineCount = 3;
const Text kCommands = "YYEYP";

// A chunk byte of this value starts a flood instead: a pattern repeated to about the reply
// buffer's bound, so that the bound is reached by a few input bytes rather than 64 KB of them.
constexpr std::uint8_t kFloodMarker = 255;
// A chunk byte of this value has the next image line's write fail; the byte after it says how
// many of the line's bytes still get out.
constexpr std::uint8_t kFailMarker = 254;
// Floods land within this many bytes either side of the bound, one input byte choosing where.
constexpr std::size_t kFloodSpreadInBytes = 128;
// The bound cuts the buffer back to the same head after every flood, so a third meets the state
// the second left and would only cost time: each flood writes some 64 KB of fresh memory.
constexpr std::int32_t kFloodsPerInput = 2;
constexpr std::int32_t kTickLimit = 1000000;

bool isDefinedStep(ProtocolStep step) {
    switch (step) {
    case ProtocolStep::Start:
    case ProtocolStep::WaitAnnounce:
    case ProtocolStep::SendYes1:
    case ProtocolStep::WaitVersion:
    case ProtocolStep::SendYes2:
    case ProtocolStep::WaitPrompt1:
    case ProtocolStep::SendErase:
    case ProtocolStep::WaitErased:
    case ProtocolStep::SendYes3:
    case ProtocolStep::WaitPrompt2:
    case ProtocolStep::SendProgram:
    case ProtocolStep::WaitAck:
    case ProtocolStep::SendLine:
    case ProtocolStep::Ended:
        return true;
    }
    return false;
}

// Splitting the image fills all 7001 entries, far more work than a run of the conversation: the
// table is built once and lent to each run's fresh record.
LineTable& imageTable() {
    static LineTable table = [] {
        LineTable built;
        built.reset();
        splitIntoLineTable(kImage, built);
        return built;
    }();
    return table;
}

class ChunkedDevice : public FakeDevice {
public:
    ChunkedDevice(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    Text sendAt(std::int32_t) override {
        if (offset_ >= size_) return {};
        const std::uint8_t length = data_[offset_++];
        if (length == kFloodMarker && floods_ < kFloodsPerInput) {
            ++floods_;
            return flood();
        }
        if (length == kFailMarker) {
            failingBytesOut_ = take();
            return {};
        }
        const std::size_t taken = std::min<std::size_t>(length, size_ - offset_);
        Text bytes(reinterpret_cast<const char*>(data_ + offset_), taken);
        offset_ += taken;
        return bytes;
    }
    bool done() const { return offset_ >= size_; }
    // Bytes that get out of the next failing line write, or -1 while none is asked for.
    std::int32_t takeFailingWrite() {
        const std::int32_t bytesOut = failingBytesOut_;
        failingBytesOut_ = -1;
        return bytesOut;
    }

private:
    Text flood() {
        const std::size_t patternLength = std::max<std::size_t>(1, take());
        const std::size_t total = kReplyBufferLimitInBytes - kFloodSpreadInBytes + take();
        const std::size_t taken = std::min(patternLength, size_ - offset_);
        Text pattern(reinterpret_cast<const char*>(data_ + offset_), taken);
        offset_ += taken;
        if (pattern.empty()) pattern = "G";
        // Doubling, not one pattern at a time: a one-byte pattern would otherwise cost 64 K appends.
        Text bytes = pattern;
        bytes.reserve(total);
        while (bytes.size() < total) bytes.append(bytes, 0, std::min(bytes.size(), total - bytes.size()));
        bytes.resize(total);
        return bytes;
    }
    std::uint8_t take() { return offset_ < size_ ? data_[offset_++] : 0; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    std::int32_t floods_ = 0;
    std::int32_t failingBytesOut_ = -1;
};

// A handset that answers every command as it should and acknowledges every image line, with "*"
// alone or "*" CR LF as the input chooses; the input also cuts what it sends into reads of any
// size, so a line end can arrive apart from its reply or with the next one. Once the input is used
// up, everything sent so far arrives at once.
class SplittingHandset : public FakeDevice {
public:
    SplittingHandset(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { outgoing_ = "ZQ-8\r\n"; }
    Text sendAt(std::int32_t) override {
        const std::size_t length = offset_ < size_ ? data_[offset_++] % kLongestRead : outgoing_.size();
        Text bytes = outgoing_.substr(0, length);
        outgoing_.erase(0, bytes.size());
        return bytes;
    }
    void receive(const Text& bytes, std::int32_t) override {
        for (const char c : bytes) {
            if (state_ == State::Programming) {
                line_ += c;
                if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, "\r\n") == 0) {
                    line_.clear();
                    acknowledge();
                }
                continue;
            }
            answer(c);
        }
    }

private:
    enum class State { Boot, Version, Menu, Erased, Programming };
    // Reads of up to this many bytes: small enough to cut every reply and line end in any place.
    static constexpr std::uint8_t kLongestRead = 16;

    void answer(char command) {
        if (command == 'Y' && state_ == State::Boot) {
            outgoing_ += "ZQ-8 V1.05\r\n";
            state_ = State::Version;
        } else if (command == 'Y' && (state_ == State::Version || state_ == State::Erased)) {
            outgoing_ += "E or P?\r\n";
            state_ = State::Menu;
        } else if (command == 'E' && state_ == State::Menu) {
            outgoing_ += "Erased\r\n";
            state_ = State::Erased;
        } else if (command == 'P' && state_ == State::Menu) {
            state_ = State::Programming;
            acknowledge();
        }
    }
    void acknowledge() {
        const bool withLineEnd = offset_ < size_ && (data_[offset_++] & 1) != 0;
        outgoing_ += withLineEnd ? "*\r\n" : "*";
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    State state_ = State::Boot;
    Text outgoing_;
    Text line_;
};

// Lends the prebuilt table to one run and takes it back, whatever way the run ends.
class BorrowedTable {
public:
    explicit BorrowedTable(RunState& state) : state_(state) { state_.shared.lines = std::move(imageTable()); }
    ~BorrowedTable() { imageTable() = std::move(state_.shared.lines); }

private:
    RunState& state_;
};

}  // namespace

namespace {

// The conversation with one device on an open COM1, the image table borrowed for the run.
struct ConversationRig {
    explicit ConversationRig(std::shared_ptr<FakeDevice> device) {
        serial.addPort("COM1", PortAvailability::Present, std::move(device));
        state.scan.channel = serial.nextFreeChannel();
        serial.openPort(state.scan.channel, "COM1");
        state.shared.lineCount = kImageLineCount;
    }
    RunState state;
    BorrowedTable borrowed{state};
    FakeSerialChannel serial;
    FakeClock clock;
    ReplyAssembler assembler{state.reply, state.scan, serial};
    UpgradeConversation conversation{state.conversation, state.scan, state.shared, serial, assembler, clock};
};

// Progress: a handset that does its part, its replies cut into reads any way, gets the whole image.
void runAgainstASplittingHandset(const std::uint8_t* data, std::size_t size) {
    ConversationRig rig(std::make_shared<SplittingHandset>(data, size));
    RunState& state = rig.state;
    FakeSerialChannel& serial = rig.serial;
    UpgradeConversation& conversation = rig.conversation;
    // One input byte at most is taken a tick, so past the input's length every tick delivers all.
    const auto tickLimit = static_cast<std::int32_t>(size) + 1000;
    for (std::int32_t tick = 0; tick < tickLimit && state.conversation.step != ProtocolStep::Ended; ++tick) {
        serial.advanceTick();
        conversation.advanceConversation();
    }
    check(state.conversation.ending == UploadEnding::AllLinesSent,
          "a handset that acknowledges every line, however its bytes are cut, gets the whole image");
    Text expected = kCommands;
    for (const Text& line : kImageLines) expected += line + "\r\n";
    check(serial.written("COM1") == expected, "that handset gets the commands and every line once, in order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runAgainstASplittingHandset(data, size);
    auto device = std::make_shared<ChunkedDevice>(data, size);
    ConversationRig rig(device);
    RunState& state = rig.state;
    FakeSerialChannel& serial = rig.serial;
    UpgradeConversation& conversation = rig.conversation;
    check(state.shared.lines.size() == LineTable::kEntryCount, "the image table is whole before the run");

    // Every chunk, then on until the conversation is at rest. Once the device has nothing more to
    // send, a step that stays where it was has polled the port empty and left a buffer that frames
    // no line, so every later tick would repeat it exactly: that tick is the last that can differ.
    std::int32_t failedLine = -1;
    std::size_t failedBytesOut = 0;
    for (std::int32_t tick = 0;; ++tick) {
        serial.advanceTick();
        const ProtocolStep before = state.conversation.step;
        if (state.conversation.step == ProtocolStep::SendLine && failedLine < 0) {
            const std::int32_t bytesOut = device->takeFailingWrite();
            if (bytesOut >= 0) {
                // The port's writes so far: the five commands and the lines before this one.
                const auto writeNumber = static_cast<std::int32_t>(kCommands.size()) + state.conversation.linesSent + 1;
                serial.failWrite("COM1", writeNumber, static_cast<std::size_t>(bytesOut));
                failedLine = state.conversation.linesSent;
                failedBytesOut = static_cast<std::size_t>(bytesOut);
            }
        }
        conversation.advanceConversation();
        if (failedLine >= 0) {
            check(state.conversation.linesSent == failedLine, "a line that did not leave whole is never counted");
            check(state.conversation.step == ProtocolStep::Ended, "a failed line ends the upload");
        }
        check(state.reply.buffer.size() <= kReplyBufferLimitInBytes, "reply buffer within its bound");
        check(state.conversation.linesSent >= 0 && state.conversation.linesSent <= state.shared.lineCount,
              "linesSent within 0..lineCount");
        check(isDefinedStep(state.conversation.step), "step is a defined value");
        // The upload's ending is recorded where it happens, and only there.
        check((state.conversation.step == ProtocolStep::Ended) == (state.conversation.ending != UploadEnding::None),
              "the step ends exactly when an ending is recorded");
        check((state.conversation.ending == UploadEnding::AllLinesSent) ==
                  (state.conversation.linesSent == state.shared.lineCount),
              "all lines sent is recorded exactly when the last line has left");
        if (failedLine >= 0) {
            check(state.conversation.ending == UploadEnding::LineNotWhole, "a failed line is recorded as such");
        }
        // The run controller declares success and stops advancing once the last line is written.
        if (state.conversation.linesSent == state.shared.lineCount) break;
        if (device->done() && state.conversation.step == before) break;
        if (tick > kTickLimit) break;
    }
    // What went to the device: the commands in order, then image lines, each the right one.
    const Text& written = serial.written("COM1");
    const std::size_t commandBytes = std::min(written.size(), kCommands.size());
    check(written.compare(0, commandBytes, kCommands, 0, commandBytes) == 0, "commands in order");
    if (written.size() > kCommands.size()) {
        Text expected;
        for (std::int32_t i = 0; i < state.conversation.linesSent; ++i) expected += kImageLines[i] + "\r\n";
        // Of a failed line, only what got out; nothing is written after it.
        if (failedLine >= 0) expected += (kImageLines[failedLine] + "\r\n").substr(0, failedBytesOut);
        check(written.compare(kCommands.size(), Text::npos, expected) == 0, "image lines in order, each once");
    }
    for (std::int32_t i = 0; i < kImageLineCount; ++i) {
        check(state.shared.lines.entry(i) == kImageLines[i], "the run leaves the image table as it was");
    }
    return 0;
}
