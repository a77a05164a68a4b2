// The record on Windows: upgrades.csv in the user's local application data, written on a worker
// that owns the files, so that a virus scanner or a spreadsheet holding the file never stalls the window.
#include "app/record_writer_win32.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "core/handles_win32.h"

namespace zorvak {
namespace {

const wchar_t kVendorFolder[] = L"Veltrane";
const wchar_t kProgramFolder[] = L"Zorvak-8 Upgrade";
const wchar_t kRecordName[] = L"upgrades.csv";
const wchar_t kPendingPattern[] = L"upgrades-pending-*.csv";
const wchar_t kTakenSuffix[] = L".taken-";
// What a line still waiting at the end leaves for its pending file to be written in.
constexpr std::int32_t kPendingWriteAllowanceInMs = 250;
constexpr std::int64_t kTicksPerMinute = 60LL * 10 * 1000 * 1000;  // FILETIME counts 100 ns

std::wstring widen(const Text& text) {
    // Names the program makes itself: ASCII only.
    return std::wstring(text.begin(), text.end());
}

Text narrow(const std::wstring& text) {
    Text narrowed;
    for (const wchar_t c : text) narrowed += c < 0x80 ? static_cast<char>(c) : '?';
    return narrowed;
}

// "...\AppData\Local\Veltrane\Zorvak-8 Upgrade"; empty when Windows cannot say where that is.
std::wstring recordFolder() {
    PWSTR base = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base)) && base != nullptr) {
        folder = std::wstring(base) + L"\\" + kVendorFolder + L"\\" + kProgramFolder;
    }
    CoTaskMemFree(base);
    return folder;
}

LocalTime localTimeNow() {
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    TIME_ZONE_INFORMATION zone;
    LocalTime time;
    // The zone's rules turn this UTC moment into local time with the bias in force at that moment
    // (standard or daylight); the offset is what separates the two.
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return time;
    SYSTEMTIME local;
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return time;
    FILETIME utcFile, localFile;
    if (!SystemTimeToFileTime(&utc, &utcFile) || !SystemTimeToFileTime(&local, &localFile)) return time;
    auto ticks = [](const FILETIME& file) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
    };
    const std::int64_t difference = ticks(localFile) - ticks(utcFile);
    time.known = true;
    time.year = local.wYear;
    time.month = local.wMonth;
    time.day = local.wDay;
    time.hour = local.wHour;
    time.minute = local.wMinute;
    time.second = local.wSecond;
    // Rounded to the minute: the two conversions share the same seconds and milliseconds.
    time.offsetInMinutes =
        static_cast<std::int32_t>((difference + (difference < 0 ? -1 : 1) * kTicksPerMinute / 2) / kTicksPerMinute);
    return time;
}

class Win32RecordFiles : public RecordFiles {
public:
    explicit Win32RecordFiles(std::wstring folder) : folder_(std::move(folder)) {}

    RecordOpening openRecord() override {
        if (folder_.empty()) return {ERROR_PATH_NOT_FOUND, false};
        makeFolders();
        // Appending only, with both kinds of sharing: every window of a bench writes to the one file
        // at once, each write landing whole at the end.
        record_.reset(CreateFileW(path(kRecordName).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD error = GetLastError();
        if (!record_.valid()) return {error, false};
        return {0, error != ERROR_ALREADY_EXISTS};
    }

    std::uint32_t appendToRecord(const Text& bytes) override {
        DWORD written = 0;
        if (!WriteFile(record_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            return GetLastError();
        }
        return written == bytes.size() ? 0 : ERROR_WRITE_FAULT;
    }

    void closeRecord() override { record_.reset(); }

    bool recordExists() override {
        return !folder_.empty() && GetFileAttributesW(path(kRecordName).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::vector<Text> pendingFiles() override {
        std::vector<Text> names;
        if (folder_.empty()) return names;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(path(kPendingPattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const std::wstring name = found.cFileName;
            // "*.csv" also matches a longer extension through the short name.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, L".csv") == 0) names.push_back(narrow(name));
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

    bool takePending(const Text& name, Text& content) override {
        // A rename is atomic: of two windows that see the same pending file, one takes it.
        if (!MoveFileW(path(widen(name)).c_str(), takenPath(name).c_str())) return false;
        AutoCloseHandle file(CreateFileW(takenPath(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            returnTaken(name);
            return false;
        }
        content.assign(kPendingFileMaxBytes, '\0');
        DWORD read = 0;
        if (!ReadFile(file.get(), &content[0], static_cast<DWORD>(content.size()), &read, nullptr)) {
            file.reset();
            returnTaken(name);
            return false;
        }
        content.resize(read);
        return true;
    }

    void deleteTaken(const Text& name) override { DeleteFileW(takenPath(name).c_str()); }

    void returnTaken(const Text& name) override { MoveFileW(takenPath(name).c_str(), path(widen(name)).c_str()); }

    std::uint32_t writePending(const Text& name, const Text& bytes) override {
        if (folder_.empty()) return ERROR_PATH_NOT_FOUND;
        makeFolders();
        AutoCloseHandle file(CreateFileW(path(widen(name)).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return GetLastError();
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            return GetLastError();
        }
        return written == bytes.size() ? 0 : ERROR_WRITE_FAULT;
    }

private:
    std::wstring path(const std::wstring& name) const { return folder_ + L"\\" + name; }
    std::wstring takenPath(const Text& name) const {
        return path(widen(name)) + kTakenSuffix + std::to_wstring(GetCurrentProcessId());
    }
    void makeFolders() {
        // Each level in turn: one that exists already is no error.
        const std::size_t programStart = folder_.rfind(L'\\');
        CreateDirectoryW(folder_.substr(0, programStart).c_str(), nullptr);
        CreateDirectoryW(folder_.c_str(), nullptr);
    }

    std::wstring folder_;
    AutoCloseHandle record_;
};

DWORD WINAPI showRecordOnWorker(LPVOID /*unused*/) {
    // The shell's folder window is a COM object: this thread has an apartment of its own.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 0;
    const std::wstring folder = recordFolder();
    if (!folder.empty()) {
        PIDLIST_ABSOLUTE item = nullptr;
        if (SUCCEEDED(SHParseDisplayName((folder + L"\\" + kRecordName).c_str(), nullptr, &item, 0, nullptr))) {
            SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
            CoTaskMemFree(item);
        }
    }
    CoUninitialize();
    return 0;
}

}  // namespace

// What the window's thread and the worker share, each touch under the lock; kept alive by both, so
// a worker the process's end leaves behind never reaches into a writer that is gone.
struct Win32RecordWriter::Shared {
    Shared() {
        InitializeCriticalSection(&lock);
        wake.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        settled.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    ~Shared() { DeleteCriticalSection(&lock); }

    CRITICAL_SECTION lock;
    AutoCloseHandle wake;
    // Set once a line handed over is written or kept in a pending file.
    AutoCloseHandle settled;
    Text line;
    bool lineHanded = false;
    bool lineEverHanded = false;
    bool ending = false;
    std::int64_t endDeadlineInMs = 0;
    RecordStatus status;
};

namespace {

struct WorkerStart {
    std::shared_ptr<Win32RecordWriter::Shared> shared;
};

DWORD WINAPI writeOnWorker(LPVOID parameter) {
    const std::shared_ptr<Win32RecordWriter::Shared> shared = static_cast<WorkerStart*>(parameter)->shared;
    delete static_cast<WorkerStart*>(parameter);
    Win32RecordFiles files(recordFolder());
    RecordKeeper keeper(files);
    keeper.lookForRecord();
    bool endTaken = false;
    for (;;) {
        EnterCriticalSection(&shared->lock);
        if (shared->lineHanded) {
            keeper.take(shared->line);
            shared->lineHanded = false;
        }
        const bool ending = shared->ending;
        const std::int64_t deadline = shared->endDeadlineInMs;
        LeaveCriticalSection(&shared->lock);
        if (ending && !endTaken) {
            keeper.endBy(deadline, pendingFileName(localTimeNow(), GetCurrentProcessId()));
            endTaken = true;
        }
        const std::int64_t now = static_cast<std::int64_t>(GetTickCount64());
        keeper.step(now);
        EnterCriticalSection(&shared->lock);
        shared->status = keeper.status();
        const bool settled = shared->lineEverHanded && !shared->lineHanded && !keeper.lineWaiting();
        LeaveCriticalSection(&shared->lock);
        if (settled) SetEvent(shared->settled.get());
        const std::int64_t next = keeper.nextStepAtInMs();
        const DWORD wait = next < 0 ? INFINITE : static_cast<DWORD>(next > now ? next - now : 0);
        WaitForSingleObject(shared->wake.get(), wait);
    }
}

}  // namespace

Win32RecordWriter::Win32RecordWriter() : shared_(std::make_shared<Shared>()) {
    auto* start = new WorkerStart{shared_};
    AutoCloseHandle thread(CreateThread(nullptr, 0, writeOnWorker, start, 0, nullptr));
    if (!thread.valid()) delete start;
}

Win32RecordWriter::~Win32RecordWriter() { finish(kRecordWaitAtEndInMs); }

LocalTime Win32RecordWriter::localNow() { return localTimeNow(); }

void Win32RecordWriter::write(const Text& line) {
    EnterCriticalSection(&shared_->lock);
    shared_->line = line;
    shared_->lineHanded = true;
    shared_->lineEverHanded = true;
    LeaveCriticalSection(&shared_->lock);
    SetEvent(shared_->wake.get());
}

RecordStatus Win32RecordWriter::status() {
    EnterCriticalSection(&shared_->lock);
    const RecordStatus status = shared_->status;
    LeaveCriticalSection(&shared_->lock);
    return status;
}

void Win32RecordWriter::finish(std::int32_t waitInMs) {
    EnterCriticalSection(&shared_->lock);
    const bool lineHanded = shared_->lineEverHanded;
    if (lineHanded && !shared_->ending) {
        shared_->ending = true;
        shared_->endDeadlineInMs =
            static_cast<std::int64_t>(GetTickCount64()) + std::max(waitInMs - kPendingWriteAllowanceInMs, 0);
    }
    LeaveCriticalSection(&shared_->lock);
    if (!lineHanded) return;
    SetEvent(shared_->wake.get());
    WaitForSingleObject(shared_->settled.get(), static_cast<DWORD>(waitInMs));
}

void Win32RecordWriter::showRecord() {
    // The shell may take seconds to open a folder window: never on the window's thread.
    AutoCloseHandle thread(CreateThread(nullptr, 0, showRecordOnWorker, nullptr, 0, nullptr));
}

}  // namespace zorvak
