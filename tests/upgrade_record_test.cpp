// The record's line and its writing: fields a device cannot break, and a file that may be held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/record_keeper.h"
#include "app/upgrade_record.h"
#include "app/window_details.h"
#include "tests/fakes/fake_record_writer.h"

namespace zorvak {
namespace {

RecordEntry anEntry() {
    RecordEntry entry;
    entry.askedAt = {true, 2026, 12, 13, 14, 5, 9, 60};
    entry.endedAt = {true, 2026, 12, 13, 14, 9, 41, 60};
    entry.portNumber = 4;
    entry.handsetVersion = "V1.05";
    entry.imageVersion = "V2.007";
    entry.outcome = RecordOutcome::Stopped;
    entry.linesSent = 2377;
    entry.lineCount = 5283;
    entry.reason = "The serial port stopped responding.";
    return entry;
}

TEST(UpgradeRecord, ALineHoldsEveryColumnAndEndsInCrLf) {
    EXPECT_EQ(recordLine(anEntry()),
              "2026-12-13T14:05:09+01:00,2026-12-13T14:09:41+01:00,COM4,V1.05,V2.007,stopped,2377,5283,"
              "The serial port stopped responding.\r\n");
    EXPECT_EQ(recordHeader(),
              "question shown,run ended,port,handset version,image version,outcome,lines sent,lines in image,"
              "reason\r\n");
}

TEST(UpgradeRecord, EachOutcomeIsOneWord) {
    const struct {
        RecordOutcome outcome;
        const char* word;
    } cases[] = {
        {RecordOutcome::Upgraded, "upgraded"},      {RecordOutcome::Declined, "declined"},
        {RecordOutcome::Closed, "closed"},          {RecordOutcome::Stopped, "stopped"},
        {RecordOutcome::NotStarted, "not-started"}, {RecordOutcome::Abandoned, "abandoned"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcomeWord(c.outcome), c.word);
}

TEST(UpgradeRecord, TimesCarryTheOffsetInForce) {
    const struct {
        LocalTime time;
        const char* iso;
    } cases[] = {
        {{true, 2026, 12, 13, 14, 5, 9, 60}, "2026-12-13T14:05:09+01:00"},
        {{true, 2026, 7, 1, 0, 0, 0, 120}, "2026-07-01T00:00:00+02:00"},
        {{true, 2026, 3, 9, 23, 59, 59, -210}, "2026-03-09T23:59:59-03:30"},
        {{true, 2026, 1, 2, 3, 4, 5, 345}, "2026-01-02T03:04:05+05:45"},
        {{true, 2026, 1, 2, 3, 4, 5, 0}, "2026-01-02T03:04:05+00:00"},
        {{false, 2026, 1, 2, 3, 4, 5, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iso);
        EXPECT_EQ(isoLocalTime(c.time), c.iso);
    }
    EXPECT_EQ(pendingFileName({true, 2026, 12, 13, 14, 5, 9, 60}, 4242), "upgrades-pending-20261213T140509-4242.csv");
}

// What the record holds of each line of a version: a device's bytes never break the line.
TEST(UpgradeRecord, AHostileVersionNeverBreaksTheLine) {
    const struct {
        const char* name;
        Text version;
        Text field;
    } cases[] = {
        {"plain", "V1.05", "V1.05"},
        {"a comma", "V1,05", "\"V1,05\""},
        {"a quote", "V\"1.05", "\"V\"\"1.05\""},
        {"CR", "V1\r05", "\"V1?05\""},
        {"LF", "V1\n05", "\"V1?05\""},
        {"CR LF and a comma", "a,\r\nb", "\"a,??b\""},
        {"NUL",
         Text("V1\0"
              "05",
              5),
         "V1?05"},
        {"bytes above 127", "V\xC3\xA9\xFF", "V???"},
        {"a control byte and DEL", "V\x1B\x7F", "V??"},
        {"64 KiB", Text(64 * 1024, 'A'), Text(kRecordVersionLength, 'A')},
        {"64 KiB of quotes", Text(64 * 1024, '"'), "\"" + Text(2 * kRecordVersionLength, '"') + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordEntry entry = anEntry();
        entry.handsetVersion = c.version;
        const Text line = recordLine(entry);
        EXPECT_EQ(line, "2026-12-13T14:05:09+01:00,2026-12-13T14:09:41+01:00,COM4," + c.field +
                            ",V2.007,stopped,2377,5283,The serial port stopped responding.\r\n");
        // One line: its only line end is its last, and every other byte is printable ASCII.
        ASSERT_GE(line.size(), 2u);
        for (std::size_t i = 0; i + 2 < line.size(); ++i) {
            const auto byte = static_cast<unsigned char>(line[i]);
            EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E) << "byte " << i;
        }
    }
}

// Each step of the keeper at a time in ms; the test plays the worker's wake-ups.
struct KeeperRig {
    FakeRecordFiles files;
    RecordKeeper keeper{files};
    const Text line = recordLine(anEntry());
};

TEST(RecordKeeper, AFreeFileTakesTheHeaderOnlyWhenThisOpenMadeIt) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "the record existed" : "no record yet");
        KeeperRig rig;
        rig.files.exists = existed;
        rig.files.record = existed ? "earlier\r\n" : "";
        rig.keeper.lookForRecord();
        EXPECT_EQ(rig.keeper.status().fileSeen, existed);
        rig.keeper.take(rig.line);
        rig.keeper.step(0);
        // One write holds the header (for the window that made the file) and the line.
        ASSERT_EQ(rig.files.writes.size(), 1u);
        EXPECT_EQ(rig.files.writes[0], existed ? rig.line : recordHeader() + rig.line);
        EXPECT_EQ(rig.files.record, (existed ? "earlier\r\n" : recordHeader()) + rig.line);
        EXPECT_FALSE(rig.files.isOpen);
        EXPECT_EQ(rig.keeper.status().state, RecordState::Written);
        EXPECT_TRUE(rig.keeper.status().fileSeen);
        EXPECT_EQ(rig.keeper.nextStepAtInMs(), -1);
        // Nothing more is written, whatever wakes the worker.
        for (std::int64_t now = 0; now <= 5000; now += 250) rig.keeper.step(now);
        EXPECT_EQ(rig.files.writes.size(), 1u);
    }
}

// A held file: tried once a second, written once it is let go, never twice.
TEST(RecordKeeper, AHeldFileIsTriedEachSecondAndWrittenOnceWhenFree) {
    const struct {
        const char* name;
        std::uint32_t error;
        RecordState whileHeld;
    } cases[] = {
        {"a sharing violation", kErrorSharingViolation, RecordState::Waiting},
        {"access denied", 5, RecordState::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeeperRig rig;
        rig.files.exists = true;
        rig.files.openError = c.error;
        rig.keeper.take(rig.line);
        std::vector<std::int64_t> tries;
        // The worker may wake more often than it must (a new status asked for, a spurious wake).
        for (std::int64_t now = 0; now < 3000; now += 100) {
            const std::int32_t before = rig.files.opens;
            rig.keeper.step(now);
            if (rig.files.opens != before) tries.push_back(now);
        }
        EXPECT_EQ(tries, (std::vector<std::int64_t>{0, 1000, 2000}));
        EXPECT_EQ(rig.keeper.status().state, c.whileHeld);
        EXPECT_EQ(rig.keeper.status().error, c.error);
        EXPECT_EQ(rig.keeper.nextStepAtInMs(), 3000);
        EXPECT_TRUE(rig.files.writes.empty());

        rig.files.openError = 0;
        for (std::int64_t now = 3000; now < 8000; now += 100) rig.keeper.step(now);
        EXPECT_EQ(rig.files.writes, (std::vector<Text>{rig.line}));
        EXPECT_EQ(rig.keeper.status().state, RecordState::Written);
        EXPECT_EQ(rig.keeper.status().error, 0u);
    }
}

// Never let go: at the window's end the line waits until the deadline, then goes to a pending file;
// the next writer puts it in the record before its own, in one write, and deletes the file.
TEST(RecordKeeper, ALineTheWindowCouldNotWriteGoesToAPendingFileAndTheNextWriterTakesIt) {
    FakeRecordFiles files;
    files.exists = true;
    files.openError = kErrorSharingViolation;
    const Text first = recordLine(anEntry());
    {
        RecordKeeper keeper(files);
        keeper.take(first);
        keeper.step(0);
        keeper.step(600);
        keeper.endBy(600 + 2000, "upgrades-pending-20261213T140941-17.csv");
        EXPECT_EQ(keeper.nextStepAtInMs(), 1000);
        keeper.step(1000);
        EXPECT_EQ(keeper.nextStepAtInMs(), 2000);
        keeper.step(2000);
        EXPECT_EQ(keeper.nextStepAtInMs(), 2600);
        EXPECT_TRUE(files.pending.empty());
        EXPECT_TRUE(keeper.lineWaiting());
        keeper.step(2600);
        EXPECT_FALSE(keeper.lineWaiting());
        EXPECT_EQ(keeper.status().state, RecordState::KeptPending);
        EXPECT_EQ(keeper.nextStepAtInMs(), -1);
    }
    EXPECT_EQ(files.pending, (std::map<Text, Text>{{"upgrades-pending-20261213T140941-17.csv", first}}));
    EXPECT_TRUE(files.writes.empty());

    // Another window, later, with the file let go.
    files.openError = 0;
    RecordEntry entry = anEntry();
    entry.portNumber = 7;
    const Text second = recordLine(entry);
    RecordKeeper next(files);
    next.take(second);
    next.step(0);
    EXPECT_EQ(files.writes, (std::vector<Text>{first + second}));
    EXPECT_TRUE(files.pending.empty());
    EXPECT_TRUE(files.taken.empty());
    EXPECT_EQ(next.status().state, RecordState::Written);
}

// A write that fails leaves every pending line where it was, for a later try.
TEST(RecordKeeper, AFailedWriteGivesThePendingFilesBack) {
    FakeRecordFiles files;
    files.exists = true;
    files.pending["upgrades-pending-a-1.csv"] = "pending line\r\n";
    files.writeError = 112;
    RecordKeeper keeper(files);
    keeper.take("own line\r\n");
    keeper.step(0);
    EXPECT_EQ(keeper.status().state, RecordState::Failed);
    EXPECT_EQ(keeper.status().error, 112u);
    EXPECT_EQ(files.pending.size(), 1u);
    EXPECT_TRUE(files.taken.empty());
    files.writeError = 0;
    keeper.step(1000);
    EXPECT_EQ(files.record, "pending line\r\nown line\r\n");
    EXPECT_TRUE(files.pending.empty());
}

TEST(RecordKeeper, APendingFileThatCannotBeWrittenIsSaidToBeLost) {
    FakeRecordFiles files;
    files.openError = 5;
    files.pendingError = 5;
    RecordKeeper keeper(files);
    keeper.take("line\r\n");
    keeper.endBy(0, "upgrades-pending-x-1.csv");
    keeper.step(0);
    EXPECT_EQ(keeper.status().state, RecordState::Lost);
    EXPECT_FALSE(keeper.lineWaiting());
}

TEST(WindowDetails, TheWindowsTextsThenTheKnownFactsEachOnALine) {
    RunFacts facts;
    facts.portNumber = 4;
    facts.handsetVersion = "V1.05";
    facts.imageVersion = "V2.007";
    facts.linesSent = 2377;
    facts.lineCount = 5283;
    facts.programVersion = "2.7.0.0";
    facts.now = {true, 2026, 12, 13, 14, 5, 9, 60};
    EXPECT_EQ(detailsText({"COM4 - Zorvak-8 Upgrade", " The upgrade stopped at 45%.", ""}, facts),
              "COM4 - Zorvak-8 Upgrade\r\nThe upgrade stopped at 45%.\r\nPort: COM4\r\nHandset version: V1.05\r\n"
              "Image version: V2.007\r\nLines sent: 2377 of 5283\r\nProgram version: 2.7.0.0\r\n"
              "Time: 2026-12-13T14:05:09+01:00\r\n");
    // Only what is known; a version from the device cannot break the text either.
    RunFacts few;
    few.handsetVersion = "V1\r\n" + Text(100, 'x');
    EXPECT_EQ(detailsText({"Zorvak-8 Upgrade"}, few),
              "Zorvak-8 Upgrade\r\nHandset version: V1??" + Text(kRecordVersionLength - 4, 'x') + "\r\n");
}

}  // namespace
}  // namespace zorvak
