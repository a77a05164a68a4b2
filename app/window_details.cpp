// What Ctrl+C and the window menu's "Copy details" put on the clipboard.
#include "app/window_details.h"

#include <string>

#include "app/upgrade_record.h"

namespace zorvak {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;

// The handset's version is bytes from the device: a control byte would break the pasted text.
Text printable(const Text& text) {
    Text shown = text.substr(0, kRecordVersionLength);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < kFirstPrintable || byte > kLastPrintable) c = '?';
    }
    return shown;
}

}  // namespace

Text detailsText(const std::vector<Text>& windowTexts, const RunFacts& facts) {
    Text text;
    auto line = [&text](const Text& content) { text += content + "\r\n"; };
    for (const Text& said : windowTexts) {
        const auto start = said.find_first_not_of(' ');
        if (start != Text::npos) line(said.substr(start));
    }
    if (facts.portNumber > 0) line("Port: COM" + std::to_string(facts.portNumber));
    if (!facts.handsetVersion.empty()) line("Handset version: " + printable(facts.handsetVersion));
    if (!facts.imageVersion.empty()) line("Image version: " + facts.imageVersion);
    if (facts.linesSent >= 0 && facts.lineCount >= 0) {
        line("Lines sent: " + std::to_string(facts.linesSent) + " of " + std::to_string(facts.lineCount));
    }
    if (!facts.programVersion.empty()) line("Program version: " + facts.programVersion);
    if (facts.now.known) line("Time: " + isoLocalTime(facts.now));
    return text;
}

}  // namespace zorvak
