// A SerialChannel of named ports whose devices send bytes on given ticks; records every call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "serial/serial_channel.h"

namespace zorvak {

// What stands at the other end of a fake port.
class FakeDevice {
public:
    virtual ~FakeDevice() = default;
    // Bytes the device puts on the line during this tick.
    virtual Text sendAt(std::int32_t tick) = 0;
    virtual void receive(const Text& /*bytes*/, std::int32_t /*tick*/) {}
};

// Sends given bytes on given ticks and nothing else.
class ScriptedDevice : public FakeDevice {
public:
    ScriptedDevice& at(std::int32_t tick, const Text& bytes);
    Text sendAt(std::int32_t tick) override;

private:
    std::multimap<std::int32_t, Text> script_;
};

enum class PortAvailability { Present, Absent, HeldElsewhere };

class FakeSerialChannel : public SerialChannel {
public:
    struct Event {
        std::int32_t tick;
        std::string what;  // "open", "open-failed", "close"
        std::string port;
    };

    void addPort(const std::string& name, PortAvailability availability, std::shared_ptr<FakeDevice> device = {});
    // On this tick bytesWaiting on the port reports a line error (bytes stay queued).
    void lineErrorOn(const std::string& name, std::int32_t tick);
    // Moves the clock on by one tick; open ports receive what their devices send.
    void advanceTick();
    std::int32_t tick() const { return tick_; }

    bool isOpen(const std::string& name) const;
    const std::vector<Event>& events() const { return events_; }
    const Text& written(const std::string& name) const;
    const std::vector<std::pair<LineSetting, std::int32_t>>& settings(const std::string& name) const;
    std::size_t openChannels() const { return channels_.size(); }
    std::int64_t maxQueued() const { return maxQueued_; }

    std::int32_t nextFreeChannel() override;
    void openPort(std::int32_t channel, const Text& portName) override;
    void setLine(std::int32_t channel, LineSetting setting, std::int32_t value) override;
    std::int32_t bytesWaiting(std::int32_t channel) override;
    Text readBytes(std::int32_t channel, std::int32_t count) override;
    void writeBytes(std::int32_t channel, const Text& bytes) override;
    void closePort(std::int32_t channel) override;
    std::int32_t takeError() override;

private:
    struct Port {
        PortAvailability availability = PortAvailability::Present;
        std::shared_ptr<FakeDevice> device;
        std::set<std::int32_t> lineErrorTicks;
        Text queued;
        Text written;
        std::vector<std::pair<LineSetting, std::int32_t>> settings;
        bool open = false;
    };

    Port* portOf(std::int32_t channel);

    std::map<std::string, Port> ports_;
    std::map<std::int32_t, std::string> channels_;
    std::int32_t lastChannel_ = 0;
    std::int32_t error_ = 0;
    std::int32_t tick_ = 0;
    std::int64_t maxQueued_ = 0;
    std::vector<Event> events_;
};

}  // namespace zorvak
