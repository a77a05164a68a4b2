// The upload's pace against handsets that take their time: on the fakes' exact 15 ms clock the
// program needs no tick beyond the floor that the line's wire time and the handset's work set.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "image/image_lines.h"
#include "tests/fakes/fake_handset.h"
#include "tests/fakes/run_rig.h"

namespace zorvak {
namespace {

constexpr std::int64_t kTickInMicroseconds = FakeHandset::kMicrosecondsPerTick;
constexpr std::int32_t kTickLimit = 20000;

// Full 64-byte records (141 bytes with CR LF, 24.5 ms at 57,600 baud), shorter ones and the end.
const Text kImage =
    ":020000040000FA\r\n"
    ":40000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C"
    "2D2E2F303132333435363738393A3B3C3D3E3FE0\r\n"
    ":40004000404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F606162636465666768696A6B6C"
    "6D6E6F707172737475767778797A7B7C7D7E7FA0\r\n"
    ":0400000001020304F2\r\n"
    ":40008000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C"
    "2D2E2F303132333435363738393A3B3C3D3E3F60\r\n"
    ":00000001FF\r\n";

// Whole ticks before a reply can be seen: at least the next one.
std::int64_t waitTicks(std::int64_t busyMicroseconds) {
    return std::max<std::int64_t>(1, (busyMicroseconds + kTickInMicroseconds - 1) / kTickInMicroseconds);
}

std::int64_t wireMicroseconds(std::int64_t bytes, std::int64_t baud) {
    return baud == 0 ? 0 : bytes * kBitsPerByteOnTheWire * kMicrosecondsPerSecond / baud;
}

// From the tick that sends the first "Y" to the tick that sends the last line: each exchange is
// the tick that sends and the ticks until the reply can be seen.
std::int64_t floorTicks(const HandsetOptions& options) {
    const std::int64_t command = wireMicroseconds(1, options.lineRateBaud);
    std::int64_t ticks = 1 + waitTicks(command);                                           // Y
    ticks += 1 + waitTicks(command + options.eraseDelayMs * kMicrosecondsPerMillisecond);  // E
    ticks += 2 * (1 + waitTicks(command));                                                 // Y, P
    const std::int32_t lines = countLines(kImage);
    LineTable table;
    splitIntoLineTable(kImage, table);
    for (std::int32_t i = 0; i + 1 < lines; ++i) {
        const std::int64_t bytes = static_cast<std::int64_t>(table.entry(i).size()) + 2;
        ticks += 1 + waitTicks(wireMicroseconds(bytes, options.lineRateBaud) +
                               options.programDelayMs * kMicrosecondsPerMillisecond);
    }
    return ticks;
}

TEST(UploadPacing, NoTickBeyondTheFloorOfTheLineAndTheHandset) {
    struct Case {
        const char* name;
        std::int64_t baud;
        std::int64_t programMs;
    };
    const Case cases[] = {
        {"a pty: two ticks a line", 0, 3},
        {"57,600 baud: three ticks for a full record", 57600, 3},
        {"a slow flash: a full record needs four", 57600, 8},
        {"9,600 baud", 9600, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandsetOptions options;
        options.lineRateBaud = c.baud;
        options.programDelayMs = c.programMs;
        RunRig rig;
        auto handset = std::make_shared<FakeHandset>(options);
        rig.serial.addPort("COM1", PortAvailability::Present, handset);
        rig.start();
        rig.state.shared.lines.reset();
        rig.state.shared.lineCount = countLines(kImage);
        splitIntoLineTable(kImage, rig.state.shared.lines);
        ASSERT_TRUE(rig.tickUntil([&] { return rig.state.shared.phase == RunPhase::AwaitingAnswer; }, kTickLimit));

        rig.dialog.command(YesButton);
        std::int64_t ticks = 0;
        while (rig.state.shared.phase == RunPhase::Uploading && ticks < kTickLimit) {
            rig.tick();
            ++ticks;
        }
        ASSERT_EQ(rig.state.shared.phase, RunPhase::Finished);
        // At wire speed the last line may still be on its way when success shows.
        EXPECT_GE(handset->model().imageLines(), countLines(kImage) - 1);
        EXPECT_EQ(handset->model().badLines(), 0);
        // The first tick after Yes sends the first "Y"; success shows in the tick of the last line.
        EXPECT_EQ(ticks, 1 + floorTicks(options));
    }
}

}  // namespace
}  // namespace zorvak
