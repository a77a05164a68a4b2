// A DeviceCensus whose results the test hands out: it records what the program asked of it.
#pragma once

#include "serial/device_census.h"

namespace zorvak {

class FakeDeviceCensus : public DeviceCensus {
public:
    void start(WindowHandle window, std::uint32_t doneMessage) override {
        if (started_) return;
        started_ = true;
        window_ = window;
        doneMessage_ = doneMessage;
    }
    void devicesChanged() override {
        if (started_ && !stopped_) changes_ += 1;
    }
    bool takeResult(CensusResult& result) override {
        if (!fresh_) return false;
        fresh_ = false;
        result = result_;
        return true;
    }
    void stop() override { stopped_ = true; }

    // A census finishes with this result; the test then delivers doneMessage to the window.
    void finish(const CensusResult& result) {
        result_ = result;
        fresh_ = true;
    }
    bool started() const { return started_; }
    bool stopped() const { return stopped_; }
    std::int32_t changes() const { return changes_; }
    WindowHandle window() const { return window_; }
    std::uint32_t doneMessage() const { return doneMessage_; }

private:
    bool started_ = false;
    bool stopped_ = false;
    std::int32_t changes_ = 0;
    WindowHandle window_ = nullptr;
    std::uint32_t doneMessage_ = 0;
    CensusResult result_;
    bool fresh_ = false;
};

}  // namespace zorvak
