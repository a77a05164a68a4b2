// Framing replies from the bytes waiting on the port, one reply at most per poll.
#include <gtest/gtest.h>

#include <memory>

#include "protocol/reply_assembler.h"
#include "tests/fakes/fake_serial_channel.h"

namespace zorvak {
namespace {

struct AssemblerRig {
    RunState state;
    FakeSerialChannel serial;
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    ReplyAssembler assembler{state.reply, state.scan, serial};

    AssemblerRig() {
        serial.addPort("COM1", PortAvailability::Present, device);
        state.scan.channel = serial.nextFreeChannel();
        serial.openPort(state.scan.channel, "COM1");
    }
    // One tick: the device's bytes for the tick arrive, then one poll; "<none>" if it framed nothing.
    Text poll() {
        serial.advanceTick();
        return assembler.pollReply().value_or("<none>");
    }
};

TEST(ReplyAssembler, FramesLinesAndAcknowledgements) {
    struct Case {
        const char* name;
        std::vector<Text> reads;   // bytes arriving before each poll
        std::vector<Text> framed;  // what each poll framed, "<none>" for nothing
        Text leftInBuffer;
    } const cases[] = {
        {"a line in one read", {"E or P?\r\n"}, {"E or P?"}, ""},
        {"CR then LF in the next read", {"E or P?\r", "\n"}, {"<none>", "E or P?"}, ""},
        {"a bare acknowledgement", {"*"}, {"*"}, ""},
        {"acknowledgement with CR LF", {"*\r\n"}, {"*"}, ""},
        // A lone "*" may be followed by its own CR LF in a later read: that line end is the
        // acknowledgement's, not a reply, and whatever follows it is framed on its own.
        {"acknowledgement, its CR LF later", {"*", "\r\n"}, {"*", "<none>"}, ""},
        {"acknowledgement, its CR LF with the next one", {"*", "\r\n*"}, {"*", "*"}, ""},
        {"acknowledgement, its CR and LF apart, LF with the next one", {"*", "\r", "\n*"}, {"*", "<none>", "*"}, ""},
        {"acknowledgement, its CR LF with the next one and its CR LF", {"*", "\r\n*\r\n"}, {"*", "*"}, ""},
        {"acknowledgement, its CR LF with a line", {"*", "\r\nDone\r\n"}, {"*", "Done"}, ""},
        {"acknowledgement, its CR LF later, a partial line", {"*", "\r\nDo"}, {"*", "<none>"}, "Do"},
        {"acknowledgement, then a lone CR with other bytes", {"*", "\rX\r\n"}, {"*", "\rX"}, ""},
        {"acknowledgement with CR LF, then a lone CR LF", {"*\r\n", "\r\n"}, {"*", ""}, ""},
        {"line end owed only once", {"*", "\r\n", "\r\n"}, {"*", "<none>", ""}, ""},
        {"a bare acknowledgement, then one with CR LF", {"*", "*\r\n"}, {"*", "*"}, ""},
        {"acknowledgements glued after a lone one", {"*", "\r\n*\r\n*\r\n"}, {"*", "*\r\n*"}, ""},
        {"two lines glued in one read", {"ZQ-8\r\nZQ-8\r\n"}, {"ZQ-8\r\nZQ-8"}, ""},
        {"acknowledgement followed by a letter", {"*A", "", "\r\n"}, {"<none>", "<none>", "*A"}, ""},
        {"a lone CR LF", {"\r\n"}, {""}, ""},
        {"nothing waiting", {""}, {"<none>"}, ""},
        {"a partial line stays", {"Era", "sed"}, {"<none>", "<none>"}, "Erased"},
        {"zero bytes are data", {Text("A\0B\r\n", 5)}, {Text("A\0B", 3)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssemblerRig rig;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            rig.device->at(static_cast<std::int32_t>(i) + 1, c.reads[i]);
        }
        for (std::size_t i = 0; i < c.framed.size(); ++i) {
            EXPECT_EQ(rig.poll(), c.framed[i]) << "poll " << i;
        }
        EXPECT_EQ(rig.state.reply.buffer, c.leftInBuffer);
    }
}

TEST(ReplyAssembler, AFloodWithoutLineEndStaysBoundedAndTheNextReplyIsFramed) {
    AssemblerRig rig;
    const std::int64_t floodBytes = 8 * 1024 * 1024;
    const std::int32_t chunk = 4000;
    std::int32_t tick = 1;
    for (std::int64_t sent = 0; sent < floodBytes; sent += chunk) {
        rig.device->at(tick++, Text(static_cast<std::size_t>(chunk), 'G'));
    }
    // The flood ends with a reply glued to it, then a correct reply on its own.
    rig.device->at(tick++, "Erased\r\n");
    rig.device->at(tick + 1, "Erased\r\n");

    std::size_t largest = 0;
    std::int32_t framed = 0;
    for (std::int32_t t = 1; t < tick; ++t) {
        const Text line = rig.poll();
        largest = std::max(largest, rig.state.reply.buffer.size());
        if (line != "<none>") {
            ++framed;
            // The flood and the reply that ends it form one line that is not "Erased".
            EXPECT_NE(line, "Erased");
            EXPECT_GE(line.size(), kReplyBufferLimitInBytes - 2);
        }
    }
    EXPECT_EQ(framed, 1);
    EXPECT_LE(largest, kReplyBufferLimitInBytes);
    EXPECT_TRUE(rig.state.reply.buffer.empty());
    EXPECT_EQ(rig.poll(), "<none>");
    EXPECT_EQ(rig.poll(), "Erased");
}

TEST(ReplyAssembler, TheBoundKeepsACarriageReturnThatEndsAFlood) {
    AssemblerRig rig;
    rig.device->at(1, Text(kReplyBufferLimitInBytes + 100, 'G') + "\r");
    rig.device->at(2, "\n");
    EXPECT_EQ(rig.poll(), "<none>");
    EXPECT_EQ(rig.state.reply.buffer.size(), kReplyBufferLimitInBytes);
    EXPECT_NE(rig.poll(), "<none>");
    EXPECT_TRUE(rig.state.reply.buffer.empty());
}

TEST(ReplyAssembler, AFloodEndingInAStarIsNeverAnAcknowledgement) {
    AssemblerRig rig;
    rig.device->at(1, Text(kReplyBufferLimitInBytes * 3, 'G'));
    rig.device->at(2, "*");
    EXPECT_EQ(rig.poll(), "<none>");
    EXPECT_EQ(rig.poll(), "<none>");
}

}  // namespace
}  // namespace zorvak
