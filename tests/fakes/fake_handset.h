// The handset in process: the shared handset model on a fake port, one tick being 15 ms.
#pragma once

#include "tests/fakes/fake_serial_channel.h"
#include "tools/handset_model.h"

namespace zorvak {

class FakeHandset : public FakeDevice {
public:
    static constexpr std::int64_t kMicrosecondsPerTick = 15 * kMicrosecondsPerMillisecond;

    explicit FakeHandset(HandsetOptions options = {}) : model_(std::move(options)) {}

    Text sendAt(std::int32_t tick) override { return model_.poll(tick * kMicrosecondsPerTick); }
    void receive(const Text& bytes, std::int32_t tick) override { model_.receive(bytes, tick * kMicrosecondsPerTick); }

    const HandsetModel& model() const { return model_; }

private:
    HandsetModel model_;
};

}  // namespace zorvak
