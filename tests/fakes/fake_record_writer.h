// A RecordWriter that keeps the lines handed over and answers with the status a test sets, and
// the files of the record in memory, with the holds and failures a test scripts.
#pragma once

#include <map>
#include <vector>

#include "app/record_keeper.h"
#include "app/record_writer.h"

namespace zorvak {

// Every answer comes from public fields the test sets, and every call lands in fields it reads
// back.
class FakeRecordWriter : public RecordWriter {
public:
    LocalTime localNow() override { return now; }
    void write(const Text& line) override { lines.push_back(line); }
    RecordStatus status() override { return statusNow; }
    // Each call's wait is kept, so a test can check both how many finishes happened and how long
    // each one waited.
    void finish(std::int32_t waitInMs) override { finishes.push_back(waitInMs); }
    void showRecord() override { ++shown; }

    LocalTime now{true, 2026, 12, 13, 14, 5, 9, 60};
    RecordStatus statusNow;
    std::vector<Text> lines;
    std::vector<std::int32_t> finishes;
    std::int32_t shown = 0;
};

class FakeRecordFiles : public RecordFiles {
public:
    // Failed opens still count. A failure leaves exists and isOpen unchanged, and only the first
    // successful open reports the record as created.
    RecordOpening openRecord() override {
        ++opens;
        if (openError != 0) return {openError, false};
        const bool created = !exists;
        exists = true;
        isOpen = true;
        return {0, created};
    }
    // Every attempt is kept in writes, failed or not; only successful ones reach record.
    std::uint32_t appendToRecord(const Text& bytes) override {
        writes.push_back(bytes);
        if (writeError != 0) return writeError;
        record += bytes;
        return 0;
    }
    void closeRecord() override { isOpen = false; }
    bool recordExists() override { return exists; }
    std::vector<Text> pendingFiles() override {
        std::vector<Text> names;
        for (const auto& entry : pending) names.push_back(entry.first);
        return names;
    }
    // The caller gets at most kPendingFileMaxBytes, but taken keeps the whole text, so returnTaken
    // puts back the full file.
    bool takePending(const Text& name, Text& content) override {
        const auto found = pending.find(name);
        if (found == pending.end()) return false;
        content = found->second.substr(0, kPendingFileMaxBytes);
        taken[name] = found->second;
        pending.erase(found);
        return true;
    }
    void deleteTaken(const Text& name) override { taken.erase(name); }
    // An unknown name comes back as an empty pending file, because operator[] creates the entry.
    void returnTaken(const Text& name) override {
        pending[name] = taken[name];
        taken.erase(name);
    }
    std::uint32_t writePending(const Text& name, const Text& bytes) override {
        // With pendingError set, nothing is stored and an existing file of that name stays as it
        // was.
        if (pendingError != 0) return pendingError;
        pending[name] = bytes;
        return 0;
    }

    bool exists = false;
    bool isOpen = false;
    std::uint32_t openError = 0;
    std::uint32_t writeError = 0;
    std::uint32_t pendingError = 0;
    std::int32_t opens = 0;
    Text record;
    std::vector<Text> writes;
    std::map<Text, Text> pending;
    std::map<Text, Text> taken;
};

}  // namespace zorvak
