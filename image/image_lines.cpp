// Counting and splitting the image text into the line table.
#include "image/image_lines.h"

#include "core/handset_wire.h"
#include "core/run_state.h"

namespace zorvak {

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

void buildLineTable(SharedState& shared) {
    const Text image = loadFirmwareText();
    shared.lineCount = countLines(image);
    splitIntoLineTable(image, shared.lines);
}

}  // namespace zorvak
