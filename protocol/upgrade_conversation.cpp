// The step machine of the wire dialogue with the handset, from its announcement to the last line.
#include "protocol/upgrade_conversation.h"

#include "core/handset_wire.h"
#include "protocol/ansi_upper.h"

namespace zorvak {

Text versionFromReply(const Text& reply) {
    const Text upper = ansiUpper(reply);
    const std::size_t marker = upper.find(kVersionMarker);
    if (marker == Text::npos) {
        return kVersionPrefix;
    }
    return kVersionPrefix + upper.substr(marker + kVersionMarker.size());
}

bool isAnnouncementOrItsTail(const Text& line) {
    return line.size() <= kAnnouncement.size() &&
           kAnnouncement.compare(kAnnouncement.size() - line.size(), line.size(), line) == 0;
}

UpgradeConversation::UpgradeConversation(ConversationState& conversation, const ScanState& scan,
                                         const SharedState& shared, SerialChannel& serial, ReplyAssembler& assembler,
                                         Clock& clock)
    : conversation_(conversation),
      scan_(scan),
      shared_(shared),
      serial_(serial),
      assembler_(assembler),
      clock_(clock) {}

void UpgradeConversation::send(const Text& bytes) {
    serial_.writeBytes(scan_.channel, bytes);
    sentThisStep_ = true;
}

void UpgradeConversation::sendYes() {
    // The handset sends nothing the program needs between a reply and the next "Y", and the reply
    // to this "Y" cannot be lost since it is not sent yet. An announcement that crossed the first
    // "Y", or a version line still queued while the question was shown, would otherwise be read
    // as the reply, or glued to it into a line that matches nothing.
    assembler_.discardPending();
    send(kYesCommand);
}

std::optional<Text> UpgradeConversation::poll() {
    std::optional<Text> line = assembler_.pollReply();
    watchPort();
    return line;
}

void UpgradeConversation::watchWhileAsking() {
    if (conversation_.step == ProtocolStep::Ended) return;
    // Only asked, never read: what the handset sends meanwhile is dropped before the next "Y".
    serial_.bytesWaiting(scan_.channel);
    watchPort();
}

void UpgradeConversation::watchPort() {
    // A line error is damage on the wire and passes; a port that cannot even be asked for a
    // second is gone, and silence would be all the window ever showed of it.
    if (!isPortFailure(serial_.takeError())) {
        conversation_.portFailing = false;
        return;
    }
    const std::int64_t now = clock_.nowInMs();
    if (!conversation_.portFailing) {
        conversation_.portFailing = true;
        conversation_.portFailingSinceInMs = now;
    } else if (now - conversation_.portFailingSinceInMs >= kPortFailureLimitInMs) {
        // Only from the "E" on is the handset's firmware at stake; before it, nothing was changed.
        end(conversation_.step <= ProtocolStep::SendErase ? UploadEnding::PortFailedBeforeErase
                                                          : UploadEnding::PortFailed);
    }
}

void UpgradeConversation::end(UploadEnding ending) {
    conversation_.ending = ending;
    conversation_.step = ProtocolStep::Ended;
}

void UpgradeConversation::noteHeard() {
    const std::uint64_t taken = assembler_.bytesTaken();
    if (taken != conversation_.bytesHeard || sentThisStep_) {
        conversation_.bytesHeard = taken;
        conversation_.heardAtInMs = clock_.nowInMs();
    }
    sentThisStep_ = false;
}

void UpgradeConversation::expect(const Text& reply, ProtocolStep next) {
    const std::optional<Text> line = poll();
    if (line && *line == reply && conversation_.step != ProtocolStep::Ended) {
        conversation_.step = next;
    }
}

void UpgradeConversation::advanceConversation() {
    if (conversation_.step == ProtocolStep::Ended) return;
    switch (conversation_.step) {
    case ProtocolStep::Start:
        conversation_.step = ProtocolStep::WaitAnnounce;
        break;
    case ProtocolStep::WaitAnnounce:
        expect(kAnnouncement, ProtocolStep::SendYes1);
        break;
    case ProtocolStep::SendYes1:
        sendYes();
        conversation_.step = ProtocolStep::WaitVersion;
        break;
    case ProtocolStep::WaitVersion:
        if (const std::optional<Text> line = poll();
            line && conversation_.step == ProtocolStep::WaitVersion && !isAnnouncementOrItsTail(*line)) {
            conversation_.handsetVersion = versionFromReply(*line);
            conversation_.versionKnown = true;
            conversation_.step = ProtocolStep::SendYes2;
        }
        break;
    case ProtocolStep::SendYes2:
        sendYes();
        conversation_.step = ProtocolStep::WaitPrompt1;
        break;
    case ProtocolStep::WaitPrompt1:
        expect(kPrompt, ProtocolStep::SendErase);
        break;
    case ProtocolStep::SendErase:
        send(kEraseCommand);
        conversation_.step = ProtocolStep::WaitErased;
        break;
    case ProtocolStep::WaitErased:
        expect(kErased, ProtocolStep::SendYes3);
        break;
    case ProtocolStep::SendYes3:
        sendYes();
        conversation_.step = ProtocolStep::WaitPrompt2;
        break;
    case ProtocolStep::WaitPrompt2:
        expect(kPrompt, ProtocolStep::SendProgram);
        break;
    case ProtocolStep::SendProgram:
        send(kProgramCommand);
        conversation_.linesSent = 0;
        conversation_.step = ProtocolStep::WaitAck;
        break;
    case ProtocolStep::WaitAck:
        if (const std::optional<Text> line = poll(); line && conversation_.step == ProtocolStep::WaitAck) {
            if (*line == kAcknowledgement) {
                conversation_.step = ProtocolStep::SendLine;
            } else if (*line == kDone) {
                end(UploadEnding::HandsetDone);
            }
        }
        break;
    case ProtocolStep::SendLine:
        // A line that did not leave whole (adapter pulled out, write timed out) must never count
        // towards success: the upload ends here as an early "Done" ends it.
        serial_.takeError();
        send(shared_.lines.entry(conversation_.linesSent) + kLineEnd);
        if (serial_.takeError() != 0) {
            end(UploadEnding::LineNotWhole);
            break;
        }
        conversation_.linesSent += 1;
        if (conversation_.linesSent >= shared_.lineCount) {
            end(UploadEnding::AllLinesSent);
        } else {
            conversation_.step = ProtocolStep::WaitAck;
        }
        break;
    case ProtocolStep::Ended:
    default:
        break;
    }
    noteHeard();
}

}  // namespace zorvak
