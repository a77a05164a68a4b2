// The device side of the wire dialogue as arbitrary bytes in arbitrary chunks: the input's first
// bytes choose the chunk sizes, the rest is what the device sends. The conversation runs from its
// first step against a three-line image, one step per chunk, as the run controller drives it,
// until the last line has been written.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>

#include "image/image_lines.h"
#include "protocol/reply_assembler.h"
#include "protocol/upgrade_conversation.h"
#include "tests/fakes/fake_serial_channel.h"
#include "tests/fuzz/invariant.h"

namespace {

using namespace zorvak;

const Text kImage = ":020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n";
const std::set<ProtocolStep> kDefinedSteps = {
    ProtocolStep::Start,       ProtocolStep::WaitAnnounce, ProtocolStep::SendYes1,   ProtocolStep::WaitVersion,
    ProtocolStep::SendYes2,    ProtocolStep::WaitPrompt1,  ProtocolStep::SendErase,  ProtocolStep::WaitErased,
    ProtocolStep::SendYes3,    ProtocolStep::WaitPrompt2,  ProtocolStep::SendProgram, ProtocolStep::WaitAck,
    ProtocolStep::SendLine,    ProtocolStep::Ended};

class ChunkedDevice : public FakeDevice {
public:
    ChunkedDevice(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    Text sendAt(std::int32_t) override {
        if (offset_ >= size_) return {};
        // Chunk sizes from 0 to 255, taken from the data itself; an occasional large one.
        std::size_t length = data_[offset_++];
        if (length == 255) length = 70000;
        length = std::min(length, size_ - offset_);
        Text bytes(reinterpret_cast<const char*>(data_ + offset_), length);
        offset_ += length;
        return bytes;
    }
    bool done() const { return offset_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RunState state;
    FakeSerialChannel serial;
    auto device = std::make_shared<ChunkedDevice>(data, size);
    serial.addPort("COM1", PortAvailability::Present, device);
    state.channel = serial.nextFreeChannel();
    serial.openPort(state.channel, "COM1");
    state.lines.reset();
    state.lineCount = countLines(kImage);
    splitIntoLineTable(kImage, state.lines);
    ReplyAssembler assembler(state, serial);
    UpgradeConversation conversation(state, serial, assembler);

    // Every chunk, then enough quiet ticks for the conversation to use what is buffered.
    for (std::int32_t tick = 0; !device->done() || tick < 64; ++tick) {
        serial.advanceTick();
        conversation.advanceConversation();
        check(state.replyBuffer.size() <= kReplyBufferLimitInBytes, "reply buffer within its bound");
        check(state.linesSent >= 0 && state.linesSent <= state.lineCount, "linesSent within 0..lineCount");
        check(kDefinedSteps.count(state.step) == 1, "step is a defined value");
        check(state.lineReady == 0, "every step consumes the reply it framed");
        // The run controller declares success and stops advancing once the last line is written.
        if (state.linesSent == state.lineCount) break;
        if (tick > 1000000) break;
    }
    // What went to the device: the commands in order, then image lines, each the right one.
    const Text& written = serial.written("COM1");
    const Text commands = "YYEYP";
    check(written.compare(0, std::min(written.size(), commands.size()), commands, 0,
                          std::min(written.size(), commands.size())) == 0,
          "commands in order");
    if (written.size() > commands.size()) {
        Text expected;
        for (std::int32_t i = 0; i < state.linesSent; ++i) expected += state.lines.entry(i) + "\r\n";
        check(written.substr(commands.size()) == expected, "image lines in order, each once");
    }
    return 0;
}
