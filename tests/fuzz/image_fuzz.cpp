// Counting and splitting an arbitrary image text: no read outside the table, and the entries put
// back together with their CR LF give the text's lines as they were.
#include <cstdint>

#include "image/image_lines.h"
#include "tests/fuzz/invariant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvak;
    const Text text(reinterpret_cast<const char*>(data), size);
    const std::int32_t count = countLines(text);
    // One table for every input: 7001 fresh entries would outweigh the work under test. Splitting writes every entry,
    // which the checks below hold it to: an entry left over from an earlier input shows up as a wrong line or as a
    // non-empty entry past the text.
    static LineTable table = [] {
        LineTable fresh;
        fresh.reset();
        return fresh;
    }();
    splitIntoLineTable(text, table);
    check(table.size() == LineTable::kEntryCount, "the table keeps its 7001 entries");
    check(table.entry(-1).empty() && table.entry(LineTable::kHighIndex + 1).empty(), "outside reads are empty");

    Text rebuilt;
    const std::int32_t whole = count < LineTable::kEntryCount ? count : LineTable::kEntryCount;
    for (std::int32_t i = 0; i < whole; ++i) {
        check(table.entry(i).find("\r\n") == Text::npos, "no entry holds a line end");
        rebuilt += table.entry(i) + "\r\n";
    }
    check(text.compare(0, rebuilt.size(), rebuilt) == 0, "the entries are the text's lines in order");
    if (count < LineTable::kEntryCount) {
        check(table.entry(count) == text.substr(rebuilt.size()), "the rest after the last CR LF");
        for (std::int32_t i = count + 1; i < LineTable::kEntryCount; ++i) {
            check(table.entry(i).empty(), "entries after the text are empty");
        }
    }
    return 0;
}
