// The step machine of the wire dialogue with the handset, from its announcement to the last line.
#include "protocol/upgrade_conversation.h"

#include "protocol/ansi_upper.h"

namespace zorvak {
namespace {

const Text kPrompt = "E or P?";
const Text kErased = "Erased";
const Text kAcknowledgement = "*";
const Text kDone = "Done";
const Text kYesCommand = "Y";
const Text kEraseCommand = "E";
const Text kProgramCommand = "P";
const Text kLineEnd = "\r\n";
const Text kVersionMarker = " V";
const Text kVersionPrefix = "V";

}  // namespace

Text versionFromReply(const Text& reply) {
    const Text upper = ansiUpper(reply);
    const std::size_t marker = upper.find(kVersionMarker);
    if (marker == Text::npos) {
        return kVersionPrefix;
    }
    return kVersionPrefix + upper.substr(marker + kVersionMarker.size());
}

UpgradeConversation::UpgradeConversation(ConversationState& conversation, const ScanState& scan,
                                         const SharedState& shared, SerialChannel& serial, ReplyAssembler& assembler)
    : conversation_(conversation), scan_(scan), shared_(shared), serial_(serial), assembler_(assembler) {}

void UpgradeConversation::send(const Text& bytes) { serial_.writeBytes(scan_.channel, bytes); }

void UpgradeConversation::expect(const Text& reply, ProtocolStep next) {
    const std::optional<Text> line = assembler_.pollReply();
    if (line && *line == reply) {
        conversation_.step = next;
    }
}

void UpgradeConversation::advanceConversation() {
    switch (conversation_.step) {
    case ProtocolStep::Start:
        conversation_.step = ProtocolStep::WaitAnnounce;
        break;
    case ProtocolStep::WaitAnnounce:
        expect(kAnnouncement, ProtocolStep::SendYes1);
        break;
    case ProtocolStep::SendYes1:
        send(kYesCommand);
        conversation_.step = ProtocolStep::WaitVersion;
        break;
    case ProtocolStep::WaitVersion:
        if (const std::optional<Text> line = assembler_.pollReply()) {
            conversation_.handsetVersion = versionFromReply(*line);
            conversation_.versionKnown = true;
            conversation_.step = ProtocolStep::SendYes2;
        }
        break;
    case ProtocolStep::SendYes2:
        send(kYesCommand);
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
        send(kYesCommand);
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
        if (const std::optional<Text> line = assembler_.pollReply()) {
            if (*line == kAcknowledgement) {
                conversation_.step = ProtocolStep::SendLine;
            } else if (*line == kDone) {
                conversation_.step = ProtocolStep::Ended;
            }
        }
        break;
    case ProtocolStep::SendLine:
        // A line that did not leave whole (adapter pulled out, write timed out) must never count
        // towards success: the upload ends here as an early "Done" ends it.
        serial_.takeError();
        send(shared_.lines.entry(conversation_.linesSent) + kLineEnd);
        if (serial_.takeError() != 0) {
            conversation_.step = ProtocolStep::Ended;
            break;
        }
        conversation_.linesSent += 1;
        conversation_.step = ProtocolStep::WaitAck;
        break;
    case ProtocolStep::Ended:
    default:
        break;
    }
}

}  // namespace zorvak
