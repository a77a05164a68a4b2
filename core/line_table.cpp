// The line table's storage: out-of-range indices read empty and are never written.
#include "core/line_table.h"

#include <utility>

namespace zorvak {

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

}  // namespace zorvak
