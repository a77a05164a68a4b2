// The firmware image's lines without their CR LF, and counting and splitting the image text.
#pragma once

#include <cstdint>
#include <vector>

#include "app/text.h"

namespace zorvak {

struct RunState;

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

// Number of CR LF pairs in the text; lone CRs and LFs count nothing.
std::int32_t countLines(const Text& text);

// Fills all 7001 entries: one line per entry up to each CR LF, the rest of the text
// after the last one in the next entry, empty entries after that.
void splitIntoLineTable(const Text& text, LineTable& table);

// The image text as the program carries it (one implementation per platform).
Text loadFirmwareText();

// Loads the image, counts its lines into lineCount and splits it into lines.
void buildLineTable(RunState& state);

}  // namespace zorvak
