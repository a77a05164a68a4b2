// Counting and splitting the image text into the line table.
#include "image/line_table.h"

#include <utility>

#include "app/run_state.h"

namespace zorvak {
namespace {

const Text kLineEnd = "\r\n";

}  // namespace

void LineTable::reset() { entries_.assign(kEntryCount, Text()); }

const Text& LineTable::entry(std::int32_t index) const {
    static const Text kEmpty;
    const std::int32_t offset = index - kLowIndex;
    if (offset < 0 || offset >= size()) {
        return kEmpty;
    }
    return entries_[static_cast<std::size_t>(offset)];
}

void LineTable::setEntry(std::int32_t index, Text value) {
    const std::int32_t offset = index - kLowIndex;
    if (offset >= 0 && offset < size()) {
        entries_[static_cast<std::size_t>(offset)] = std::move(value);
    }
}

std::int32_t countLines(const Text& text) {
    std::int32_t count = 0;
    for (std::size_t at = text.find(kLineEnd); at != Text::npos; at = text.find(kLineEnd, at + kLineEnd.size())) {
        ++count;
    }
    return count;
}

void splitIntoLineTable(const Text& text, LineTable& table) {
    if (table.size() != LineTable::kEntryCount) {
        table.reset();
    }
    std::size_t position = 0;
    for (std::int32_t index = LineTable::kLowIndex; index <= LineTable::kHighIndex; ++index) {
        const std::size_t end = text.find(kLineEnd, position);
        if (end != Text::npos) {
            table.setEntry(index, text.substr(position, end - position));
            position = end + kLineEnd.size();
        } else {
            table.setEntry(index, text.substr(position));
            position = text.size();
        }
    }
}

void buildLineTable(RunState& state) {
    const Text image = loadFirmwareText();
    state.lineCount = countLines(image);
    splitIntoLineTable(image, state.lines);
}

}  // namespace zorvak
