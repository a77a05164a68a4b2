// The whole program put together once.
#include "app/program.h"

#include <utility>

#include "app/startup.h"

namespace zorvak {

Program::Program(RunState& state, MainDialog& dialog, SerialChannel& serial, DeviceCensus& census, Clock& clock,
                 DetectionScan::Pause pause, RecordWriter& record)
    : state_(state),
      dialog_(dialog),
      scan_(state.scan, state.shared, serial, std::move(pause)),
      assembler_(state.reply, state.scan, serial),
      conversation_(state.conversation, state.scan, state.shared, serial, assembler_, clock),
      screens_(state.shared, state.conversation, dialog),
      controller_(state.shared, state, dialog, serial, census, scan_, conversation_, screens_, clock, record) {}

std::int32_t Program::run() { return startUp(state_, dialog_, handler()); }

MessageHandler Program::handler() {
    return [this](WindowHandle window, std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
        return controller_.handleMessage(window, message, first, second);
    };
}

}  // namespace zorvak
