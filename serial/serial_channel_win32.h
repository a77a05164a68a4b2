// SerialChannel on the Windows serial communications API.
#pragma once

#include <windows.h>

#include <map>

#include "core/handles_win32.h"
#include "serial/serial_channel.h"

namespace zorvak {

class Win32SerialChannel : public SerialChannel {
public:
    std::int32_t nextFreeChannel() override;
    void openPort(std::int32_t channel, const Text& portName) override;
    void setLine(std::int32_t channel, LineSetting setting, std::int32_t value) override;
    std::int32_t bytesWaiting(std::int32_t channel) override;
    Text readBytes(std::int32_t channel, std::int32_t count) override;
    void writeBytes(std::int32_t channel, const Text& bytes) override;
    void closePort(std::int32_t channel) override;
    std::int32_t takeError() override;

private:
    struct OpenChannel {
        AutoCloseHandle handle;
        Text received;  // taken from the driver, not yet handed out
    };

    OpenChannel* find(std::int32_t channel);
    void fail(std::int32_t code) { error_ = code; }
    // Bytes the driver holds, or -1 (error number set) when the query fails or flags a line error.
    std::int32_t queuedInDriver(OpenChannel& open);

    std::map<std::int32_t, OpenChannel> channels_;
    std::int32_t lastChannel_ = 0;
    std::int32_t error_ = 0;
};

}  // namespace zorvak
