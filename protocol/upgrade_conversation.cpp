// The step machine of the wire dialogue with the handset, from its announcement to the last line.
#include "protocol/upgrade_conversation.h"

#include "protocol/ansi_upper.h"

namespace zorvak {
namespace {

const Text kAnnouncement = "ZQ-8";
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

UpgradeConversation::UpgradeConversation(RunState& state, SerialChannel& serial, ReplyAssembler& assembler)
    : state_(state), serial_(serial), assembler_(assembler) {}

void UpgradeConversation::send(const Text& bytes) { serial_.writeBytes(state_.channel, bytes); }

bool UpgradeConversation::takeReply() {
    assembler_.pollReply();
    if (state_.lineReady == 0) {
        return false;
    }
    state_.lineReady = 0;
    return true;
}

void UpgradeConversation::expect(const Text& reply, ProtocolStep next) {
    if (takeReply() && state_.replyLine == reply) {
        state_.step = next;
    }
}

void UpgradeConversation::advanceConversation() {
    switch (state_.step) {
    case ProtocolStep::Start:
        state_.step = ProtocolStep::WaitAnnounce;
        break;
    case ProtocolStep::WaitAnnounce:
        expect(kAnnouncement, ProtocolStep::SendYes1);
        break;
    case ProtocolStep::SendYes1:
        send(kYesCommand);
        state_.step = ProtocolStep::WaitVersion;
        break;
    case ProtocolStep::WaitVersion:
        if (takeReply()) {
            state_.handsetVersion = versionFromReply(state_.replyLine);
            state_.versionKnown = 1;
            state_.step = ProtocolStep::SendYes2;
        }
        break;
    case ProtocolStep::SendYes2:
        send(kYesCommand);
        state_.step = ProtocolStep::WaitPrompt1;
        break;
    case ProtocolStep::WaitPrompt1:
        expect(kPrompt, ProtocolStep::SendErase);
        break;
    case ProtocolStep::SendErase:
        send(kEraseCommand);
        state_.step = ProtocolStep::WaitErased;
        break;
    case ProtocolStep::WaitErased:
        expect(kErased, ProtocolStep::SendYes3);
        break;
    case ProtocolStep::SendYes3:
        send(kYesCommand);
        state_.step = ProtocolStep::WaitPrompt2;
        break;
    case ProtocolStep::WaitPrompt2:
        expect(kPrompt, ProtocolStep::SendProgram);
        break;
    case ProtocolStep::SendProgram:
        send(kProgramCommand);
        state_.linesSent = 0;
        state_.step = ProtocolStep::WaitAck;
        break;
    case ProtocolStep::WaitAck:
        if (takeReply()) {
            if (state_.replyLine == kAcknowledgement) {
                state_.step = ProtocolStep::SendLine;
            } else if (state_.replyLine == kDone) {
                state_.step = ProtocolStep::Ended;
            }
        }
        break;
    case ProtocolStep::SendLine:
        // A line that did not leave whole (adapter pulled out, write timed out) must never count
        // towards success: the upload ends here as an early "Done" ends it.
        serial_.takeError();
        send(state_.lines.entry(state_.linesSent) + kLineEnd);
        if (serial_.takeError() != 0) {
            state_.step = ProtocolStep::Ended;
            break;
        }
        state_.linesSent += 1;
        state_.step = ProtocolStep::WaitAck;
        break;
    case ProtocolStep::Ended:
    default:
        break;
    }
}

}  // namespace zorvak
