// Frames the handset's replies: text ended by CR LF, or the bare acknowledgement "*".
#include "protocol/reply_assembler.h"

#include "core/handset_wire.h"

namespace zorvak {
namespace {

bool endsWithLineEnd(const Text& buffer) {
    return buffer.size() >= kLineEnd.size() &&
           buffer.compare(buffer.size() - kLineEnd.size(), kLineEnd.size(), kLineEnd) == 0;
}

bool startsWithLineEnd(const Text& buffer) { return buffer.compare(0, kLineEnd.size(), kLineEnd) == 0; }

}  // namespace

ReplyAssembler::ReplyAssembler(ReplyState& reply, const ScanState& scan, SerialChannel& serial)
    : reply_(reply), scan_(scan), serial_(serial) {}

std::optional<Text> ReplyAssembler::pollReply() {
    Text& buffer = reply_.buffer;
    const std::int32_t waiting = serial_.bytesWaiting(scan_.channel);
    if (waiting > 0) {
        const Text received = serial_.readBytes(scan_.channel, waiting);
        reply_.bytesTaken += received.size();
        buffer += received;
        if (buffer.size() > kReplyBufferLimitInBytes) {
            const std::size_t keptTail = kLineEnd.size();
            const std::size_t keptHead = kReplyBufferLimitInBytes - keptTail;
            buffer.erase(keptHead, buffer.size() - keptHead - keptTail);
        }
    }
    if (reply_.acknowledgementLineEndDue && !buffer.empty()) {
        // The "*" went out with its CR LF, but a read ended between them, and the CR LF came with
        // whatever the handset sent next: framed with it, it would hide the next acknowledgement,
        // which the handset never repeats, and the upload would wait for ever.
        if (startsWithLineEnd(buffer)) {
            buffer.erase(0, kLineEnd.size());
            reply_.acknowledgementLineEndDue = false;
        } else if (buffer != kLineEnd.substr(0, 1)) {
            reply_.acknowledgementLineEndDue = false;
        }
    }
    if (endsWithLineEnd(buffer)) {
        Text line(buffer, 0, buffer.size() - kLineEnd.size());
        buffer.clear();
        return line;
    }
    if (buffer == kAcknowledgement) {
        buffer.clear();
        reply_.acknowledgementLineEndDue = true;
        return kAcknowledgement;
    }
    return std::nullopt;
}

void ReplyAssembler::discardPending() {
    const std::int32_t waiting = serial_.bytesWaiting(scan_.channel);
    if (waiting > 0) reply_.bytesTaken += serial_.readBytes(scan_.channel, waiting).size();
    reply_.buffer.clear();
}

}  // namespace zorvak
