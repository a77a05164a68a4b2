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
    virtual void openPort(std::int32_t channel, const Text& portName) = 0;
    virtual void setLine(std::int32_t channel, LineSetting setting, std::int32_t value) = 0;
    virtual std::int32_t bytesWaiting(std::int32_t channel) = 0;
    virtual Text readBytes(std::int32_t channel, std::int32_t count) = 0;
    virtual void writeBytes(std::int32_t channel, const Text& bytes) = 0;
    virtual void closePort(std::int32_t channel) = 0;
    // Returns the serial error number (0 = no failure) and resets it.
    virtual std::int32_t takeError() = 0;
};

}  // namespace zorvak
