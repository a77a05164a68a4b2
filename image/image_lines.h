// Counting and splitting the image text into the line table, and loading the embedded image.
#pragma once

#include <cstdint>

#include "core/line_table.h"
#include "core/text.h"

namespace zorvak {

struct SharedState;

// Number of CR LF pairs in the text; lone CRs and LFs count nothing.
std::int32_t countLines(const Text& text);

// Fills all 7001 entries: one line per entry up to each CR LF, the rest of the text
// after the last one in the next entry, empty entries after that.
void splitIntoLineTable(const Text& text, LineTable& table);

// The image text as the program carries it (one implementation per platform).
Text loadFirmwareText();

// Loads the image, counts its lines into lineCount and splits it into lines.
void buildLineTable(SharedState& shared);

}  // namespace zorvak
