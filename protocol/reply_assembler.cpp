// Frames the handset's replies: text ended by CR LF, or the bare acknowledgement "*".
#include "protocol/reply_assembler.h"

namespace zorvak {
namespace {

const Text kLineEnd = "\r\n";
const Text kAcknowledgement = "*";

bool endsWithLineEnd(const Text& buffer) {
    return buffer.size() >= kLineEnd.size() &&
           buffer.compare(buffer.size() - kLineEnd.size(), kLineEnd.size(), kLineEnd) == 0;
}

}  // namespace

ReplyAssembler::ReplyAssembler(RunState& state, SerialChannel& serial) : state_(state), serial_(serial) {}

void ReplyAssembler::pollReply() {
    const std::int32_t waiting = serial_.bytesWaiting(state_.channel);
    if (waiting > 0) {
        state_.replyBuffer += serial_.readBytes(state_.channel, waiting);
        Text& buffer = state_.replyBuffer;
        if (buffer.size() > kReplyBufferLimitInBytes) {
            const std::size_t keptTail = kLineEnd.size();
            const std::size_t keptHead = kReplyBufferLimitInBytes - keptTail;
            buffer.erase(keptHead, buffer.size() - keptHead - keptTail);
        }
    }
    if (endsWithLineEnd(state_.replyBuffer)) {
        state_.replyLine.assign(state_.replyBuffer, 0, state_.replyBuffer.size() - kLineEnd.size());
        state_.replyBuffer.clear();
        state_.lineReady = 1;
    }
    if (state_.replyBuffer == kAcknowledgement) {
        state_.replyLine = kAcknowledgement;
        state_.replyBuffer.clear();
        state_.lineReady = 1;
    }
}

}  // namespace zorvak
