// The firmware image's lines without their CR LF: a fixed table of 7001 entries.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace zorvak {

class LineTable {
public:
    static constexpr std::int32_t kLowIndex = 0;
    static constexpr std::int32_t kHighIndex = 7000;
    static constexpr std::int32_t kEntryCount = kHighIndex - kLowIndex + 1;

    // Gives the table its 7001 entries, every one empty.
    void reset();
    std::int32_t size() const { return static_cast<std::int32_t>(entries_.size()); }
    // An index outside the table reads as an empty entry rather than past the end.
    const Text& entry(std::int32_t index) const;
    void setEntry(std::int32_t index, Text value);

private:
    std::vector<Text> entries_;
};

}  // namespace zorvak
