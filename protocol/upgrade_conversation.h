// The step machine of the wire dialogue with the handset, from its announcement to the last line.
#pragma once

#include "core/clock.h"
#include "core/handset_wire.h"
#include "core/run_state.h"
#include "protocol/reply_assembler.h"
#include "serial/serial_channel.h"

namespace zorvak {

// "V" followed by whatever the upper-cased reply holds after its first " V".
Text versionFromReply(const Text& reply);

// An empty line, the announcement, or what is left of one cut in two ("Q-8", "-8", "8"): none of
// them is the handset's version, whatever crossed the "Y" that asked for it.
bool isAnnouncementOrItsTail(const Text& line);

// How long every query or read of the port must keep failing before the upload counts it dead.
constexpr std::int64_t kPortFailureLimitInMs = 1000;

class UpgradeConversation {
public:
    // Writes only the conversation's part; reads the channel the scan opened and the image's lines.
    UpgradeConversation(ConversationState& conversation, const ScanState& scan, const SharedState& shared,
                        SerialChannel& serial, ReplyAssembler& assembler, Clock& clock);

    void advanceConversation();
    // While the question is up the conversation waits on the user, not the handset: the port is
    // still watched, so that an adapter pulled meanwhile ends the run rather than leave it hanging.
    void watchWhileAsking();

private:
    void send(const Text& bytes);
    // Each "Y" starts a new exchange: nothing received before it may answer it.
    void sendYes();
    // Moves on to next when the reply framed this tick is the one wanted; any other is dropped.
    void expect(const Text& reply, ProtocolStep next);
    // A reply framed this tick, if any; it also watches the port for failure.
    std::optional<Text> poll();
    void watchPort();
    void end(UploadEnding ending);
    void noteHeard();

    ConversationState& conversation_;
    const ScanState& scan_;
    const SharedState& shared_;
    SerialChannel& serial_;
    ReplyAssembler& assembler_;
    Clock& clock_;
    bool sentThisStep_ = false;
};

}  // namespace zorvak
