// Counting and splitting image texts into the line table, and the image the program carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_state.h"
#include "image/image_lines.h"
#include "image_facts.h"

namespace zorvak {
namespace {

struct SplitCase {
    const char* name;
    Text text;
    std::int32_t lineCount;
    std::vector<Text> firstEntries;  // entries from index 0; every later entry is empty
};

TEST(LineTable, CountsAndSplitsSmallTexts) {
    const SplitCase cases[] = {
        {"two lines", "A\r\nB\r\n", 2, {"A", "B"}},
        {"last line without CR LF", "A\r\nB", 1, {"A", "B"}},
        {"blank line", "A\r\n\r\nB\r\n", 3, {"A", "", "B"}},
        {"lone CR and lone LF stay inside", "A\rX\r\nB\nY\r\n", 2, {"A\rX", "B\nY"}},
        {"CR CR LF", "A\r\r\n", 1, {"A\r"}},
        {"empty text", "", 0, {}},
        {"text without any line end", "ABC", 0, {"ABC"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineTable table;
        table.reset();
        splitIntoLineTable(c.text, table);
        EXPECT_EQ(countLines(c.text), c.lineCount);
        ASSERT_EQ(table.size(), LineTable::kEntryCount);
        for (std::int32_t i = 0; i < table.size(); ++i) {
            const Text expected = i < static_cast<std::int32_t>(c.firstEntries.size()) ? c.firstEntries[i] : Text();
            ASSERT_EQ(table.entry(i), expected) << "entry " << i;
        }
    }
}

Text numberedLines(std::int32_t count) {
    Text text;
    for (std::int32_t i = 0; i < count; ++i) text += "L" + std::to_string(i) + "\r\n";
    return text;
}

TEST(LineTable, FillsEveryEntryWith7001LinesAndDropsWhatDoesNotFit) {
    for (std::int32_t lines : {7001, 7002}) {
        SCOPED_TRACE(lines);
        LineTable table;
        table.reset();
        const Text text = numberedLines(lines);
        splitIntoLineTable(text, table);
        EXPECT_EQ(countLines(text), lines);
        EXPECT_EQ(table.entry(0), "L0");
        EXPECT_EQ(table.entry(7000), "L7000");
        EXPECT_EQ(table.size(), 7001);
        // Reading past the table gives an empty entry, never memory beyond it.
        EXPECT_EQ(table.entry(7001), "");
        EXPECT_EQ(table.entry(-1), "");
    }
}

TEST(LineTable, SplittingReplacesWhatTheTableHeldBefore) {
    LineTable table;
    table.reset();
    splitIntoLineTable("A\r\nB\r\nC\r\n", table);
    splitIntoLineTable("X\r\n", table);
    EXPECT_EQ(table.entry(0), "X");
    EXPECT_EQ(table.entry(1), "");
    EXPECT_EQ(table.entry(2), "");
}

TEST(LineTable, TheCarriedImageGivesItsLines) {
    RunState state;
    state.shared.lines.reset();
    buildLineTable(state.shared);
    EXPECT_EQ(state.shared.lineCount, kImageLineCount);
    EXPECT_EQ(state.shared.lines.entry(0), kImageFirstLine);
    EXPECT_EQ(state.shared.lines.entry(kImageLineCount - 1), kImageLastLine);
    for (std::int32_t i = kImageLineCount; i <= 7000; ++i) ASSERT_EQ(state.shared.lines.entry(i), "") << i;
    for (std::int32_t i = 1; i < kImageLineCount; ++i) {
        const Text& line = state.shared.lines.entry(i);
        ASSERT_FALSE(line.empty()) << i;
        ASSERT_EQ(line[0], ':') << i;
        ASSERT_LE(line.size(), 139u) << i;
    }
    EXPECT_EQ(loadFirmwareText().size(), kImageSizeInBytes);
}

}  // namespace
}  // namespace zorvak
