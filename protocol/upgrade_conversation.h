// The step machine of the wire dialogue with the handset, from its announcement to the last line.
#pragma once

#include "core/run_state.h"
#include "protocol/reply_assembler.h"
#include "serial/serial_channel.h"

namespace zorvak {

// What the handset sends again and again in its boot mode, each time followed by CR LF.
inline const Text kAnnouncement = "ZQ-8";

// "V" followed by whatever the upper-cased reply holds after its first " V".
Text versionFromReply(const Text& reply);

class UpgradeConversation {
public:
    // Writes only the conversation's part; reads the channel the scan opened and the image's lines.
    UpgradeConversation(ConversationState& conversation, const ScanState& scan, const SharedState& shared,
                        SerialChannel& serial, ReplyAssembler& assembler);

    void advanceConversation();

private:
    void send(const Text& bytes);
    // Moves on to next when the reply framed this tick is the one wanted; any other is dropped.
    void expect(const Text& reply, ProtocolStep next);

    ConversationState& conversation_;
    const ScanState& scan_;
    const SharedState& shared_;
    SerialChannel& serial_;
    ReplyAssembler& assembler_;
};

}  // namespace zorvak
