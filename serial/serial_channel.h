// The serial seam: opening ports by name under channel numbers, configuring, reading and writing.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace zorvak {

enum class LineSetting : std::int32_t {
    BaudRate,
    DataBits,
    ParityCheck,
    RtsControl,
    CtsOutputFlow,
    DtrControl,
    DsrOutputFlow,
    ReceiveQueueSize,
    TransmitQueueSize,
};

struct LineSettingValue {
    LineSetting setting;
    std::int32_t value;
};

constexpr std::int32_t kBaudRate = 57600;
constexpr std::int32_t kDataBits = 8;
constexpr std::int32_t kQueueSizeInBytes = 4096;

// Applied in this order to every port the scan opens.
constexpr LineSettingValue kLineSettings[] = {
    {LineSetting::BaudRate, kBaudRate},
    {LineSetting::DataBits, kDataBits},
    {LineSetting::ParityCheck, 0},
    {LineSetting::RtsControl, 0},
    {LineSetting::CtsOutputFlow, 0},
    {LineSetting::DtrControl, 0},
    {LineSetting::DsrOutputFlow, 0},
    {LineSetting::ReceiveQueueSize, kQueueSizeInBytes},
    {LineSetting::TransmitQueueSize, kQueueSizeInBytes},
};

class SerialChannel {
public:
    virtual ~SerialChannel() = default;

    virtual std::int32_t nextFreeChannel() = 0;
    // Starts opening the port. An open that finishes at once is registered (or sets the error
    // number) before this returns; one that does not leaves openPending true for the channel.
    virtual void openPort(std::int32_t channel, const Text& portName) = 0;
    // True while the open started under this number has not finished. The call that finds it
    // finished registers the channel, or sets the error number if the open failed.
    virtual bool openPending(std::int32_t channel) = 0;
    // Gives up a pending open: the number becomes free, and a handle the open yields later is
    // closed. The port is not opened again while that open is still outstanding.
    virtual void abandonOpen(std::int32_t channel) = 0;
    virtual void setLine(std::int32_t channel, LineSetting setting, std::int32_t value) = 0;
    // After the nine settings: every other field of the line's state and the time-outs, so that
    // nothing a previous program left on the port (flow control, NUL stripping, ...) remains.
    virtual void defineLineState(std::int32_t channel) = 0;
    // Puts back the line state and time-outs the port had when it was opened.
    virtual void restoreLineState(std::int32_t channel) = 0;
    virtual std::int32_t bytesWaiting(std::int32_t channel) = 0;
    virtual Text readBytes(std::int32_t channel, std::int32_t count) = 0;
    virtual void writeBytes(std::int32_t channel, const Text& bytes) = 0;
    virtual void closePort(std::int32_t channel) = 0;
    // Returns the serial error number (0 = no failure) and resets it.
    virtual std::int32_t takeError() = 0;
};

}  // namespace zorvak
