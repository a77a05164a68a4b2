// The step machine of the wire dialogue with the handset, from its announcement to the last line.
#pragma once

#include "core/run_state.h"
#include "protocol/reply_assembler.h"
#include "serial/serial_channel.h"

namespace zorvak {

// "V" followed by whatever the upper-cased reply holds after its first " V".
Text versionFromReply(const Text& reply);

class UpgradeConversation {
public:
    UpgradeConversation(RunState& state, SerialChannel& serial, ReplyAssembler& assembler);

    void advanceConversation();

private:
    void send(const Text& bytes);
    // Polls for a reply; returns whether one was there, leaving it in replyLine with lineReady cleared.
    bool takeReply();
    void expect(const Text& reply, ProtocolStep next);

    RunState& state_;
    SerialChannel& serial_;
    ReplyAssembler& assembler_;
};

}  // namespace zorvak
