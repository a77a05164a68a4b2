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

ReplyAssembler::ReplyAssembler(ReplyState& reply, const ScanState& scan, SerialChannel& serial)
    : reply_(reply), scan_(scan), serial_(serial) {}

std::optional<Text> ReplyAssembler::pollReply() {
    Text& buffer = reply_.buffer;
    const std::int32_t waiting = serial_.bytesWaiting(scan_.channel);
    if (waiting > 0) {
        buffer += serial_.readBytes(scan_.channel, waiting);
        if (buffer.size() > kReplyBufferLimitInBytes) {
            const std::size_t keptTail = kLineEnd.size();
            const std::size_t keptHead = kReplyBufferLimitInBytes - keptTail;
            buffer.erase(keptHead, buffer.size() - keptHead - keptTail);
        }
    }
    if (endsWithLineEnd(buffer)) {
        Text line(buffer, 0, buffer.size() - kLineEnd.size());
        buffer.clear();
        return line;
    }
    if (buffer == kAcknowledgement) {
        buffer.clear();
        return kAcknowledgement;
    }
    return std::nullopt;
}

}  // namespace zorvak
