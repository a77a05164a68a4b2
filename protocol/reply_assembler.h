// Frames the handset's replies: text ended by CR LF, or the bare acknowledgement "*".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/run_state.h"
#include "serial/serial_channel.h"

namespace zorvak {

// Far above any real reply (the longest is a version line of a few dozen bytes). A device that
// floods without ever ending a line is cut down to this size by dropping bytes from the middle,
// keeping the head and the last two bytes, so framing and matching come out as they would
// without the bound: the line still ends when the buffer ends in CR LF, it is still never a
// lone "*", and it is still far too long to equal any reply the conversation expects.
constexpr std::size_t kReplyBufferLimitInBytes = 64 * 1024;

class ReplyAssembler {
public:
    // Writes only its own buffer; reads the channel the scan opened.
    ReplyAssembler(ReplyState& reply, const ScanState& scan, SerialChannel& serial);

    // Takes the bytes waiting on the port into the buffer and returns the reply they complete,
    // without its CR LF, if they complete one; at most one reply a poll. A CR LF that arrives at
    // the head of the bytes after a lone "*" was framed is that "*"'s own line end, and is dropped.
    std::optional<Text> pollReply();
    // Throws away what the port has received and what the buffer holds, so that what the handset
    // sent before a new command can never be framed as that command's reply.
    void discardPending();
    // Bytes taken from the port so far, framed or thrown away.
    std::uint64_t bytesTaken() const { return reply_.bytesTaken; }

private:
    ReplyState& reply_;
    const ScanState& scan_;
    SerialChannel& serial_;
};

}  // namespace zorvak
