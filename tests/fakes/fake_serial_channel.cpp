// A SerialChannel of named ports whose devices send bytes on given ticks; records every call.
#include "tests/fakes/fake_serial_channel.h"

#include <algorithm>

namespace zorvak {
namespace {

constexpr std::int32_t kFakeError = 1;

}  // namespace

ScriptedDevice& ScriptedDevice::at(std::int32_t tick, const Text& bytes) {
    script_.emplace(tick, bytes);
    return *this;
}

Text ScriptedDevice::sendAt(std::int32_t tick) {
    Text out;
    auto range = script_.equal_range(tick);
    for (auto it = range.first; it != range.second; ++it) out += it->second;
    return out;
}

void FakeSerialChannel::addPort(const std::string& name, PortAvailability availability,
                                std::shared_ptr<FakeDevice> device) {
    Port& port = ports_[name];
    port.availability = availability;
    port.device = std::move(device);
}

void FakeSerialChannel::lineErrorOn(const std::string& name, std::int32_t tick) {
    ports_[name].lineErrorTicks.insert(tick);
}

void FakeSerialChannel::advanceTick() {
    ++tick_;
    for (auto& entry : ports_) {
        Port& port = entry.second;
        if (!port.device) continue;
        const Text bytes = port.device->sendAt(tick_);
        // A closed port hears nothing: what the device sends meanwhile is lost.
        if (port.open) {
            port.queued += bytes;
            maxQueued_ = std::max<std::int64_t>(maxQueued_, static_cast<std::int64_t>(port.queued.size()));
        }
    }
}

bool FakeSerialChannel::isOpen(const std::string& name) const {
    const auto found = ports_.find(name);
    return found != ports_.end() && found->second.open;
}

const Text& FakeSerialChannel::written(const std::string& name) const {
    static const Text kNothing;
    const auto found = ports_.find(name);
    return found == ports_.end() ? kNothing : found->second.written;
}

const std::vector<std::pair<LineSetting, std::int32_t>>& FakeSerialChannel::settings(const std::string& name) const {
    static const std::vector<std::pair<LineSetting, std::int32_t>> kNone;
    const auto found = ports_.find(name);
    return found == ports_.end() ? kNone : found->second.settings;
}

FakeSerialChannel::Port* FakeSerialChannel::portOf(std::int32_t channel) {
    const auto found = channels_.find(channel);
    if (found == channels_.end()) {
        error_ = kFakeError;
        return nullptr;
    }
    return &ports_[found->second];
}

std::int32_t FakeSerialChannel::nextFreeChannel() {
    do {
        ++lastChannel_;
    } while (channels_.count(lastChannel_) != 0);
    return lastChannel_;
}

void FakeSerialChannel::openPort(std::int32_t channel, const Text& portName) {
    const auto found = ports_.find(portName);
    const bool opens = found != ports_.end() && found->second.availability == PortAvailability::Present &&
                       !found->second.open && channels_.count(channel) == 0;
    if (!opens) {
        error_ = kFakeError;
        events_.push_back({tick_, "open-failed", portName});
        return;
    }
    found->second.open = true;
    found->second.queued.clear();
    channels_[channel] = portName;
    events_.push_back({tick_, "open", portName});
}

void FakeSerialChannel::setLine(std::int32_t channel, LineSetting setting, std::int32_t value) {
    if (Port* port = portOf(channel)) port->settings.emplace_back(setting, value);
}

std::int32_t FakeSerialChannel::bytesWaiting(std::int32_t channel) {
    Port* port = portOf(channel);
    if (port == nullptr) return 0;
    if (port->lineErrorTicks.count(tick_) != 0) {
        port->lineErrorTicks.erase(tick_);
        error_ = kFakeError;
        return 0;
    }
    return static_cast<std::int32_t>(port->queued.size());
}

Text FakeSerialChannel::readBytes(std::int32_t channel, std::int32_t count) {
    Port* port = portOf(channel);
    if (port == nullptr || count <= 0) return Text();
    const std::size_t handed = std::min(port->queued.size(), static_cast<std::size_t>(count));
    Text bytes = port->queued.substr(0, handed);
    port->queued.erase(0, handed);
    return bytes;
}

void FakeSerialChannel::writeBytes(std::int32_t channel, const Text& bytes) {
    Port* port = portOf(channel);
    if (port == nullptr) return;
    port->written += bytes;
    if (port->device) port->device->receive(bytes, tick_);
}

void FakeSerialChannel::closePort(std::int32_t channel) {
    const auto found = channels_.find(channel);
    if (found == channels_.end()) {
        error_ = kFakeError;
        return;
    }
    Port& port = ports_[found->second];
    port.open = false;
    port.queued.clear();
    events_.push_back({tick_, "close", found->second});
    channels_.erase(found);
}

std::int32_t FakeSerialChannel::takeError() {
    const std::int32_t error = error_;
    error_ = 0;
    return error;
}

}  // namespace zorvak
