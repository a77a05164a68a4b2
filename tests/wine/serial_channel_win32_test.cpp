// The Win32 serial channel against a pseudo-terminal whose other end a test peer holds.
//
//   serial_channel_win32_test PORT ABSENT_PORT SLOW_PORT GONE_PORT
//
// The peer answers "HELLO" CR LF with the 5000-byte pattern below (CR, LF, 0 and 255 among them)
// and checks the exact bytes it received. The port is first given the opposite of every line
// setting the program makes; the DCBs and time-outs the channel hands to Windows are recorded
// through the import table, because Wine keeps only what termios can hold. SLOW_PORT's open takes
// 1.5 s (a preload shim delays it in this process only); asked "SLOW?" on PORT, the peer says
// whether anyone still holds SLOW_PORT open. Last, every way a port is let go of (the scan's drop,
// Exit and the close box while it is listened to, No and OK, the channel's destruction) is run on
// PORT with the real run controller and dialog, recording what reaches the port before its close.
// A driver whose state cannot be read, or that reports an absurd rate, is played by answering
// GetCommState through the import table. GONE_PORT's peer lets go of its end when it reads
// "DROP", as a pulled-out adapter does, so that the reason each failure keeps can be checked.
// Prints every failed check and exits with the number of failures.
#include "serial/serial_channel_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/program_win32.h"
#include "app/startup.h"
#include "serial/detection_scan.h"
#include "tests/wine/win32_check.h"
#include "ui/main_dialog_win32.h"

// The import table slots the channel's calls go through (mingw-w64 names them so).
extern "C" decltype(&SetCommState) __imp_SetCommState;
extern "C" decltype(&GetCommState) __imp_GetCommState;
extern "C" decltype(&SetCommTimeouts) __imp_SetCommTimeouts;
extern "C" decltype(&CreateThread) __imp_CreateThread;
extern "C" decltype(&CloseHandle) __imp_CloseHandle;
extern "C" decltype(&ReleaseMutex) __imp_ReleaseMutex;

namespace {

decltype(&SetCommState) realSetCommState = nullptr;
decltype(&GetCommState) realGetCommState = nullptr;
decltype(&SetCommTimeouts) realSetCommTimeouts = nullptr;
decltype(&CloseHandle) realCloseHandle = nullptr;
decltype(&CreateThread) realCreateThread = nullptr;
decltype(&ReleaseMutex) realReleaseMutex = nullptr;
int threadsStarted = 0;
std::vector<DCB> passedStates;
std::vector<COMMTIMEOUTS> passedTimeouts;
HANDLE channelHandle = nullptr;

// Every SetCommState, SetCommTimeouts, CloseHandle and ReleaseMutex in order, with its handle.
struct Call {
    enum Kind { State, Timeouts, Close, Release } kind;
    HANDLE handle;
    DCB dcb;
    COMMTIMEOUTS timeouts;
};
std::vector<Call> calls;

BOOL WINAPI recordSetCommState(HANDLE handle, LPDCB dcb) {
    channelHandle = handle;
    passedStates.push_back(*dcb);
    calls.push_back(Call{Call::State, handle, *dcb, {}});
    return realSetCommState(handle, dcb);
}

BOOL WINAPI recordSetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
    passedTimeouts.push_back(*timeouts);
    calls.push_back(Call{Call::Timeouts, handle, {}, *timeouts});
    return realSetCommTimeouts(handle, timeouts);
}

// What GetCommState answers: the driver's DCB, a failure (as some USB and virtual drivers fail a
// query it makes), or the DCB with a rate no line runs at.
enum class StateReads { AsTheDriverHolds, Failing, OneBaud };
StateReads stateReads = StateReads::AsTheDriverHolds;

BOOL WINAPI answerGetCommState(HANDLE handle, LPDCB dcb) {
    if (stateReads == StateReads::Failing) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BOOL read = realGetCommState(handle, dcb);
    if (read && stateReads == StateReads::OneBaud) dcb->BaudRate = 1;
    return read;
}

HANDLE WINAPI countCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                LPVOID parameter, DWORD flags, LPDWORD id) {
    ++threadsStarted;
    return realCreateThread(security, stack, start, parameter, flags, id);
}

BOOL WINAPI recordReleaseMutex(HANDLE mutex) {
    calls.push_back(Call{Call::Release, mutex, {}, {}});
    return realReleaseMutex(mutex);
}

BOOL WINAPI recordCloseHandle(HANDLE handle) {
    calls.push_back(Call{Call::Close, handle, {}, {}});
    return realCloseHandle(handle);
}

template <typename Function>
void replaceSlot(Function* slot, Function replacement) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old);
    *slot = replacement;
    VirtualProtect(slot, sizeof(*slot), old, &old);
}

void recordChannelCalls() {
    realSetCommState = __imp_SetCommState;
    realSetCommTimeouts = __imp_SetCommTimeouts;
    realCloseHandle = __imp_CloseHandle;
    replaceSlot(&__imp_SetCommState, &recordSetCommState);
    replaceSlot(&__imp_SetCommTimeouts, &recordSetCommTimeouts);
    replaceSlot(&__imp_CloseHandle, &recordCloseHandle);
    realReleaseMutex = __imp_ReleaseMutex;
    replaceSlot(&__imp_ReleaseMutex, &recordReleaseMutex);
    realGetCommState = __imp_GetCommState;
    replaceSlot(&__imp_GetCommState, &answerGetCommState);
}

void countThreads() {
    realCreateThread = __imp_CreateThread;
    replaceSlot(&__imp_CreateThread, &countCreateThread);
}

// Nearly every port a scan tries is absent: such an open fails in the call itself and starts no
// worker thread, whichever form of the name it has: ABSENT_PORT is a short name, \\.\COM27 a long
// one that the test script maps to nothing.
void absentPortsStartNoThread(zorvak::Win32SerialChannel& serial, const std::string& absent) {
    for (const std::string& name : {absent, std::string("\\\\.\\COM27")}) {
        const int before = threadsStarted;
        const std::int32_t channel = serial.nextFreeChannel();
        serial.openPort(channel, name);
        CHECK(!serial.openPending(channel));
        CHECK(serial.takeError() != 0);
        if (threadsStarted != before) std::printf("note: the open of %s started a thread\n", name.c_str());
        CHECK_EQ(threadsStarted - before, 0);
    }
}

HANDLE openRaw(const std::string& port) {
    const std::wstring wide(port.begin(), port.end());
    return CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

DCB stateOf(HANDLE handle) {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    CHECK(GetCommState(handle, &dcb));
    return dcb;
}

// Everything the program sets, turned the other way: what a previous program may leave behind.
DCB oppositeState(DCB dcb) {
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.fParity = TRUE;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fNull = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.ErrorChar = '?';
    dcb.fAbortOnError = TRUE;
    dcb.fDsrSensitivity = TRUE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.XonChar = 0x13;
    dcb.XoffChar = 0x11;
    dcb.EofChar = 0x1A;
    return dcb;
}

// The fields Wine keeps in the pty's termios, and so can read back through another handle. A
// Linux pty forces CS8 and no parity whatever it is given, so those two show only in the DCBs
// the channel hands over.
// The registry's list as Wine's mount manager filled it from the mapped ports, with what the test
// script added beside them: another driver's name, a number, and a value too long for a port name.
void listedPorts(zorvak::Win32SerialChannel& serial, const std::string& port, const std::string& slow) {
    std::vector<std::string> names = {"left over"};
    CHECK(serial.listPresentPorts(names));
    CHECK(serial.takeError() == 0);
    const auto has = [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    CHECK(has(port));
    CHECK(has(slow));
    CHECK(has("CNCA0"));
    CHECK(!has("left over"));
    for (const std::string& name : names) {
        std::printf("note: listed %s\n", name.c_str());
        // The number and the long value are skipped, not cut down to something that looks like a port.
        CHECK(name.size() >= 4 && name.size() <= 8);
        CHECK(name.find("COM58") == std::string::npos);
    }
}

void checkKeptFields(const DCB& got, const DCB& wanted) {
    CHECK_EQ(got.BaudRate, wanted.BaudRate);
    CHECK_EQ(got.StopBits, wanted.StopBits);
    CHECK_EQ(got.fOutxCtsFlow, wanted.fOutxCtsFlow);
    CHECK_EQ(got.fOutX, wanted.fOutX);
    CHECK_EQ(got.fInX, wanted.fInX);
    CHECK_EQ(got.XonChar, wanted.XonChar);
    CHECK_EQ(got.XoffChar, wanted.XoffChar);
    CHECK_EQ(got.EofChar, wanted.EofChar);
}

bool sameTimeouts(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
    return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
           a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
           a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
           a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
           a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

// A second plus twice the time of the bytes on the wire at 57,600 baud 8N1 (whole ms, rounded up).
DWORD expectedWriteBound(DWORD bytes) { return 2 * ((bytes * 10 * 1000 + 57599) / 57600) + 1000; }

// Opens and waits for the open to finish, as the scan would across ticks; prints how long it took.
void openAndWait(zorvak::Win32SerialChannel& serial, std::int32_t channel, const std::string& name) {
    const DWORD started = GetTickCount();
    serial.openPort(channel, name);
    const bool finishedAtOnce = !serial.openPending(channel);
    while (serial.openPending(channel) && GetTickCount() - started < 10000) Sleep(1);
    std::printf("note: open of %s took %lu ms%s\n", name.c_str(), GetTickCount() - started,
                finishedAtOnce ? "" : " (finished on a later poll)");
}

// Waits for a whole reply line from the peer on the channel.
std::string replyOn(zorvak::Win32SerialChannel& serial, std::int32_t channel) {
    std::string reply;
    const DWORD deadline = GetTickCount() + 10000;
    while (reply.find("\r\n") == std::string::npos && GetTickCount() < deadline) {
        const std::int32_t waiting = serial.bytesWaiting(channel);
        if (waiting > 0) reply += serial.readBytes(channel, waiting);
        Sleep(5);
    }
    return reply;
}

// ---- claims ---------------------------------------------------------------------------------

void expectFailure(const zorvak::Win32SerialChannel& serial, const char* step, std::int32_t error,
                   zorvak::SerialErrorCategory category, DWORD systemError);

std::wstring claimName(int portNumber) { return L"Global\\zorvak8-upgrade-COM" + std::to_wstring(portNumber); }
// The mark a window sets beside its claim once its handset has announced itself on the port.
std::wstring foundName(int portNumber) { return L"Global\\zorvak8-upgrade-found-COM" + std::to_wstring(portNumber); }

// Whether the port's found mark exists now, as another window would ask.
bool markedFound(int portNumber) {
    HANDLE mark = OpenEventW(SYNCHRONIZE, FALSE, foundName(portNumber).c_str());
    if (mark != nullptr) CloseHandle(mark);
    return mark != nullptr;
}

int portNumberOf(const std::string& port) { return std::stoi(port.substr(port.rfind('M') + 1)); }

// Whether another thread, as another window would, can take the port's claim now. A mutex belongs
// to the thread that took it, so this thread's own claim would not show.
bool claimFree(int portNumber) {
    struct Attempt {
        std::wstring name;
        bool taken;
    } attempt = {claimName(portNumber), false};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            Attempt* attempt = static_cast<Attempt*>(parameter);
            HANDLE mutex = CreateMutexW(nullptr, FALSE, attempt->name.c_str());
            if (mutex == nullptr) return 0;
            const DWORD waited = WaitForSingleObject(mutex, 0);
            attempt->taken = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
            if (attempt->taken) ReleaseMutex(mutex);
            CloseHandle(mutex);
            return 0;
        },
        &attempt, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return attempt.taken;
}

// Another window's claim on a port, held by a thread of its own until this goes; or, abandoned,
// taken by a thread that ends without letting go, as a window that crashed leaves it.
class ClaimElsewhere {
public:
    enum class Ends { Held, Abandoned };
    ClaimElsewhere(int portNumber, Ends ends) : name_(claimName(portNumber)), ends_(ends) {
        taken_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &ClaimElsewhere::hold, this, 0, nullptr);
        CHECK(WaitForSingleObject(taken_, 5000) == WAIT_OBJECT_0);
        if (ends_ == Ends::Abandoned) WaitForSingleObject(thread_, INFINITE);
    }
    ~ClaimElsewhere() {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(stop_);
        CloseHandle(taken_);
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }
    ClaimElsewhere(const ClaimElsewhere&) = delete;
    ClaimElsewhere& operator=(const ClaimElsewhere&) = delete;

private:
    static DWORD WINAPI hold(void* parameter) {
        ClaimElsewhere* self = static_cast<ClaimElsewhere*>(parameter);
        self->mutex_ = CreateMutexW(nullptr, FALSE, self->name_.c_str());
        CHECK(self->mutex_ != nullptr && WaitForSingleObject(self->mutex_, 0) == WAIT_OBJECT_0);
        SetEvent(self->taken_);
        if (self->ends_ == Ends::Abandoned) return 0;
        WaitForSingleObject(self->stop_, INFINITE);
        ReleaseMutex(self->mutex_);
        return 0;
    }

    std::wstring name_;
    Ends ends_;
    HANDLE mutex_ = nullptr;
    HANDLE taken_ = nullptr;
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
};

// Every window of the program claims a port before it opens it: a port another window has
// claimed is not opened, and is named only when that window has marked it found; a claim whose
// window died is free; absent ports claim nothing; the claim and the mark last exactly as long as
// the port's handle; a claim name taken by an object of another kind still lets the port open.
void claims(const std::string& port, const std::string& absent) {
    using Category = zorvak::SerialErrorCategory;
    const int number = portNumberOf(port);
    zorvak::Win32SerialChannel serial;
    {
        ClaimElsewhere other(number, ClaimElsewhere::Ends::Held);
        const int threadsBefore = threadsStarted;
        const DWORD started = GetTickCount();
        const std::int32_t channel = serial.nextFreeChannel();
        serial.openPort(channel, port);
        CHECK(GetTickCount() - started < 100);
        CHECK(!serial.openPending(channel));
        // Only listened to: refused, and said to be no one's to name.
        CHECK_EQ(serial.takeError(), zorvak::PortListenedTo);
        expectFailure(serial, "a port listened to elsewhere", zorvak::PortListenedTo, Category::ListenedToElsewhere, 0);
        // The other window finds its handset there.
        HANDLE mark = CreateEventW(nullptr, TRUE, FALSE, foundName(number).c_str());
        CHECK(mark != nullptr);
        serial.openPort(serial.nextFreeChannel(), port);
        CHECK_EQ(serial.takeError(), zorvak::PortClaimed);
        expectFailure(serial, "a port claimed elsewhere", zorvak::PortClaimed, Category::ClaimedElsewhere, 0);
        // No worker, so no CreateFileW: the port itself was never touched.
        CHECK_EQ(threadsStarted - threadsBefore, 0);
        serial.openPort(serial.nextFreeChannel(), "\\\\.\\" + port);
        CHECK_EQ(serial.takeError(), zorvak::PortClaimed);
        if (mark != nullptr) CloseHandle(mark);
    }
    // This window's own mark: made by markFound on the claimed port, gone with its close.
    {
        const std::int32_t channel = serial.nextFreeChannel();
        openAndWait(serial, channel, port);
        CHECK_EQ(serial.takeError(), 0);
        CHECK(!markedFound(number));
        serial.markFound(channel);
        CHECK_EQ(serial.takeError(), 0);
        CHECK(markedFound(number));
        serial.markFound(channel);
        CHECK(markedFound(number));
        serial.closePort(channel);
        CHECK(!markedFound(number));
        CHECK(claimFree(number));
        serial.markFound(channel);
        CHECK_EQ(serial.takeError(), zorvak::NoOpenChannel);
    }
    // The claim's name held by an event (as by another program, or a leftover of another kind):
    // the claim cannot be taken, and the port opens all the same, unclaimed and never marked.
    {
        HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, claimName(number).c_str());
        CHECK(squatter != nullptr);
        HANDLE probe = CreateMutexW(nullptr, FALSE, claimName(number).c_str());
        const DWORD refusal = probe == nullptr ? GetLastError() : 0;
        if (probe != nullptr) CloseHandle(probe);
        std::printf("note: a claim named as an event is refused with error %lu\n", refusal);
        CHECK(refusal != 0);
        const std::int32_t channel = serial.nextFreeChannel();
        openAndWait(serial, channel, port);
        CHECK_EQ(serial.takeError(), 0);
        CHECK(!serial.openPending(channel));
        CHECK_EQ(serial.bytesWaiting(channel), 0);
        CHECK_EQ(serial.takeError(), 0);
        serial.markFound(channel);
        CHECK(!markedFound(number));
        // Still one holder in this window: a second open of the port is refused as its own.
        serial.openPort(serial.nextFreeChannel(), "\\\\.\\" + port);
        CHECK_EQ(serial.takeError(), zorvak::PortBusy);
        serial.closePort(channel);
        CHECK_EQ(serial.takeError(), 0);
        if (squatter != nullptr) CloseHandle(squatter);
    }
    {
        ClaimElsewhere crashed(number, ClaimElsewhere::Ends::Abandoned);
        const std::int32_t channel = serial.nextFreeChannel();
        openAndWait(serial, channel, port);
        CHECK_EQ(serial.takeError(), 0);
        CHECK(!claimFree(number));
        // A second open of the port it holds is this window's own, refused without touching the claim.
        serial.openPort(serial.nextFreeChannel(), port);
        CHECK_EQ(serial.takeError(), zorvak::PortBusy);
        CHECK(!claimFree(number));
        serial.closePort(channel);
        CHECK(claimFree(number));
    }
    // An absent port is refused before any claim: no mutex of its name was ever made.
    serial.openPort(serial.nextFreeChannel(), absent);
    CHECK_EQ(serial.takeError(), zorvak::OpenFailed);
    HANDLE made = OpenMutexW(SYNCHRONIZE, FALSE, claimName(portNumberOf(absent)).c_str());
    CHECK(made == nullptr);
    if (made != nullptr) CloseHandle(made);
    // A claim that cannot even be opened (another user's or elevation's window): held elsewhere. A
    // mutex whose list of who may use it is empty plays it.
    {
        SECURITY_DESCRIPTOR descriptor = {};
        ACL emptyList = {};
        CHECK(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        CHECK(InitializeAcl(&emptyList, sizeof(emptyList), ACL_REVISION));
        CHECK(SetSecurityDescriptorDacl(&descriptor, TRUE, &emptyList, FALSE));
        SECURITY_ATTRIBUTES security = {sizeof(security), &descriptor, FALSE};
        HANDLE foreign = CreateMutexW(&security, FALSE, claimName(number).c_str());
        CHECK(foreign != nullptr);
        HANDLE again = CreateMutexW(nullptr, FALSE, claimName(number).c_str());
        const DWORD refusal = again == nullptr ? GetLastError() : 0;
        if (again != nullptr) CloseHandle(again);
        if (refusal == ERROR_ACCESS_DENIED) {
            // That window only listens: passed over, untold.
            serial.openPort(serial.nextFreeChannel(), port);
            CHECK_EQ(serial.takeError(), zorvak::PortListenedTo);
            expectFailure(serial, "a claim it may not open, unmarked", zorvak::PortListenedTo,
                          Category::ListenedToElsewhere, ERROR_ACCESS_DENIED);
            // Its mark, which this user may not open either, and then one it may: either exists.
            for (SECURITY_ATTRIBUTES* markSecurity : {&security, static_cast<SECURITY_ATTRIBUTES*>(nullptr)}) {
                HANDLE mark = CreateEventW(markSecurity, TRUE, FALSE, foundName(number).c_str());
                CHECK(mark != nullptr);
                serial.openPort(serial.nextFreeChannel(), port);
                CHECK_EQ(serial.takeError(), zorvak::PortClaimedForOtherUser);
                expectFailure(serial, "a claim it may not open, marked", zorvak::PortClaimedForOtherUser,
                              Category::ClaimedForOtherUser, ERROR_ACCESS_DENIED);
                if (mark != nullptr) CloseHandle(mark);
            }
        } else {
            std::printf("note: a mutex with an empty DACL opens again here (error %lu)\n", refusal);
        }
        CloseHandle(foreign);
    }
    CHECK(claimFree(number));
}

// An open that takes 1.5 s: left to the worker, never started twice, and when given up, the
// handle it yields later is closed.
void slowOpens(zorvak::Win32SerialChannel& serial, const std::string& slow, std::int32_t peerChannel) {
    const DWORD kSlowOpenInMs = 1500;
    const DWORD kPromptInMs = 100;
    // The shim delays only the first call of a burst; a pause lets the next open be slow again.
    const DWORD kBurstGapInMs = 1200;

    DWORD started = GetTickCount();
    const std::int32_t first = serial.nextFreeChannel();
    serial.openPort(first, slow);
    CHECK(GetTickCount() - started < kPromptInMs);
    CHECK(serial.openPending(first));
    CHECK(serial.takeError() == 0);

    // The same port again while its open is outstanding: refused at once.
    const std::int32_t second = serial.nextFreeChannel();
    CHECK(second != first);
    serial.openPort(second, slow);
    CHECK(serial.takeError() != 0);
    CHECK(!serial.openPending(second));

    while (serial.openPending(first) && GetTickCount() - started < 10000) Sleep(5);
    const DWORD took = GetTickCount() - started;
    std::printf("note: slow open finished after %lu ms\n", took);
    CHECK(took + 50 >= kSlowOpenInMs);
    CHECK(serial.takeError() == 0);
    CHECK(serial.bytesWaiting(first) == 0);
    CHECK(serial.takeError() == 0);  // the channel is registered and works
    serial.closePort(first);
    CHECK(serial.takeError() == 0);

    // Given up while pending: the port stays refused until the open has come back, and the
    // handle it brings back is closed by the worker.
    Sleep(kBurstGapInMs);
    const std::int32_t third = serial.nextFreeChannel();
    serial.openPort(third, slow);
    CHECK(serial.openPending(third));
    CHECK(!claimFree(portNumberOf(slow)));
    serial.abandonOpen(third);
    CHECK(serial.takeError() == 0);
    CHECK(!serial.openPending(third));
    // The claim stays while the open given up may still bring back a handle.
    CHECK(!claimFree(portNumberOf(slow)));
    serial.openPort(serial.nextFreeChannel(), slow);
    CHECK(serial.takeError() != 0);
    Sleep(kSlowOpenInMs + kBurstGapInMs);
    serial.writeBytes(peerChannel, "SLOW?\r\n");
    const std::string answer = replyOn(serial, peerChannel);
    std::printf("note: after the given-up open the peer says %s", answer.c_str());
    CHECK(answer == "FREE\r\n");
    // Its worker closed the late handle and returned; the reads of the reply let the claim go.
    CHECK(claimFree(portNumberOf(slow)));

    // Once that open is over, the port opens again.
    const std::int32_t fourth = serial.nextFreeChannel();
    started = GetTickCount();
    serial.openPort(fourth, slow);
    while (serial.openPending(fourth) && GetTickCount() - started < 10000) Sleep(5);
    CHECK(serial.takeError() == 0);
    CHECK(serial.bytesWaiting(fourth) == 0 && serial.takeError() == 0);
    serial.closePort(fourth);
}

// ---- every way out ----------------------------------------------------------------------------

enum class WayOut {
    ScanDrop,
    ExitWhileListening,
    CloseBoxWhileListening,
    SessionEndWhileListening,
    ClosePort,
    Destruction
};

// What the port held before the program: the opposite of its settings, and a fresh handle's
// time-outs (Wine keeps those per handle).
struct PortBefore {
    DCB state;
    COMMTIMEOUTS timeouts;
};

PortBefore leaveOppositeState(const std::string& port) {
    PortBefore before = {};
    HANDLE raw = openRaw(port);
    CHECK(raw != INVALID_HANDLE_VALUE);
    DCB opposite = oppositeState(stateOf(raw));
    CHECK(SetCommState(raw, &opposite));
    before.state = stateOf(raw);
    CHECK(GetCommTimeouts(raw, &before.timeouts));
    CloseHandle(raw);
    return before;
}

// A session end as Windows delivers it: sent from another thread while the window's thread waits
// in its message loop. A shutdown may end the process as soon as the message returns, so the port
// must be given back by then; and the program must then end by itself (the Restart Manager lets
// the session go on), which the loop sees only if something wakes it.
struct SessionEnd {
    HWND window;
    LPARAM how;
    int portNumber;
    DWORD loopThread;
    HANDLE loopEnded;  // set once the dialog's loop has returned
};

DWORD WINAPI endTheSession(void* parameter) {
    const SessionEnd& end = *static_cast<SessionEnd*>(parameter);
    const std::size_t before = calls.size();
    SendMessageW(end.window, WM_ENDSESSION, TRUE, end.how);
    CHECK(std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                      [](const Call& call) { return call.kind == Call::Close; }));
    CHECK(claimFree(end.portNumber));
    CHECK(!IsWindow(end.window));
    constexpr DWORD kLoopEndInMs = 5000;
    if (WaitForSingleObject(end.loopEnded, kLoopEndInMs) != WAIT_OBJECT_0) {
        std::printf("the dialog's loop went on after the session ended\n");
        ++checkFailures();
        // Ends the run some other way, so that the rows after this one still run.
        if (IsWindow(end.window)) PostMessageW(end.window, WM_COMMAND, zorvak::ExitButton, 0);
        PostThreadMessageW(end.loopThread, WM_NULL, 0, 0);
    }
    return 0;
}

// The scan listens to the port (COM number portNumber) under the run controller and the real
// dialog; the run ends as the way says (a session end with sessionEnd as its second parameter),
// then the channel is destroyed.
void runTheScan(WayOut way, int portNumber, LPARAM sessionEnd) {
    constexpr int kTickLimit = 400;
    zorvak::RunState state;
    zorvak::Win32Program win32(state);
    zorvak::Win32MainDialog& dialog = win32.dialog;
    const zorvak::MessageHandler controller = win32.program.handler();
    state.scan.portNumber = portNumber - 1;  // the scan's first port
    bool listened = false;
    int ticks = 0;
    SessionEnd end = {};
    HANDLE sender = nullptr;
    HANDLE loopEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    zorvak::startUp(state, dialog,
                    [&](zorvak::WindowHandle w, std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
                        const std::intptr_t result = controller(w, message, first, second);
                        HWND window = static_cast<HWND>(w);
                        if (message != WM_TIMER) return result;
                        ++ticks;
                        if (state.scan.portOpen && state.scan.settleTicks == zorvak::kSettleTicks / 2 && !listened) {
                            listened = true;
                            CHECK(!claimFree(portNumber));
                            if (way == WayOut::ExitWhileListening) {
                                PostMessageW(window, WM_COMMAND, zorvak::ExitButton, 0);
                            } else if (way == WayOut::CloseBoxWhileListening) {
                                PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                            } else if (way == WayOut::SessionEndWhileListening) {
                                // At a tick at which the port is held for sure.
                                end = {window, sessionEnd, portNumber, GetCurrentThreadId(), loopEnded};
                                sender = CreateThread(nullptr, 0, endTheSession, &end, 0, nullptr);
                                CHECK(sender != nullptr);
                            }
                        }
                        // Ended before the next tick, which would open the next port.
                        if (way == WayOut::ScanDrop && listened && !state.scan.portOpen) {
                            PostMessageW(window, WM_COMMAND, zorvak::ExitButton, 0);
                        }
                        if (ticks > kTickLimit) {
                            std::printf("the run did not end\n");
                            ++checkFailures();
                            DestroyWindow(window);
                        }
                        return result;
                    });
    SetEvent(loopEnded);
    if (sender != nullptr) {
        WaitForSingleObject(sender, INFINITE);
        CloseHandle(sender);
    }
    CloseHandle(loopEnded);
    CHECK(listened);
}

// The handset's port as the conversation leaves it: opened and set, then closed (No, OK) or left
// to the channel's destruction (the close box during the upload).
void holdTheHandsetPort(WayOut way, const std::string& port) {
    zorvak::Win32SerialChannel serial;
    const std::int32_t channel = serial.nextFreeChannel();
    openAndWait(serial, channel, port);
    for (const auto& setting : zorvak::kLineSettings) serial.setLine(channel, setting.setting, setting.value);
    serial.defineLineState(channel);
    CHECK(serial.takeError() == 0);
    CHECK(!claimFree(portNumberOf(port)));
    if (way == WayOut::ClosePort) {
        serial.closePort(channel);
        CHECK(serial.takeError() == 0);
    }
}

// The calls on the port's handle from its last setting up to its close.
std::vector<Call> wayOutCalls() {
    HANDLE port = nullptr;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == Call::State && port == nullptr) port = calls[i].handle;
        // The last of the settings: defineLineState's time-outs.
        if (calls[i].kind == Call::Timeouts && calls[i].handle == port && begin == 0) begin = i + 1;
    }
    std::vector<Call> found;
    for (std::size_t i = begin; begin != 0 && i < calls.size(); ++i) {
        if (calls[i].handle != port) continue;
        found.push_back(calls[i]);
        if (calls[i].kind == Call::Close) break;
    }
    return found;
}

bool sameState(DCB got, DCB wanted) {
    got.DCBlength = wanted.DCBlength = sizeof(DCB);
    return std::memcmp(&got, &wanted, sizeof(DCB)) == 0;
}

void everyWayOut(const std::string& port, int portNumber) {
    const struct {
        const char* name;
        WayOut way;
        bool restoresState;  // another device's port gets its line state back
        LPARAM sessionEnd;   // a session end's second parameter
    } rows[] = {
        {"scan drops a silent port", WayOut::ScanDrop, true, 0},
        {"Exit while listening", WayOut::ExitWhileListening, true, 0},
        {"close box while listening", WayOut::CloseBoxWhileListening, true, 0},
        {"shut down while listening", WayOut::SessionEndWhileListening, true, 0},
        {"Restart Manager while listening", WayOut::SessionEndWhileListening, true, ENDSESSION_CLOSEAPP},
        {"No or OK closes the handset's port", WayOut::ClosePort, false, 0},
        {"the channel's destruction", WayOut::Destruction, false, 0},
    };
    for (const auto& row : rows) {
        const int failuresBefore = checkFailures();
        const PortBefore before = leaveOppositeState(port);
        calls.clear();
        if (row.restoresState) {
            runTheScan(row.way, portNumber, row.sessionEnd);
        } else {
            holdTheHandsetPort(row.way, port);
        }
        const std::vector<Call> out = wayOutCalls();
        std::printf("note: %s:", row.name);
        for (const Call& call : out) {
            std::printf(" %s", call.kind == Call::State      ? "SetCommState"
                               : call.kind == Call::Timeouts ? "SetCommTimeouts"
                                                             : "CloseHandle");
        }
        std::printf("\n");
        const std::size_t wanted = row.restoresState ? 3 : 2;
        CHECK_EQ(out.size(), wanted);
        if (out.size() == wanted) {
            std::size_t next = 0;
            if (row.restoresState) {
                // Baud rate, format, flow control and characters as they were; DTR and RTS still low.
                const Call& restored = out[next++];
                CHECK_EQ(restored.kind, Call::State);
                CHECK_EQ(restored.dcb.fDtrControl, DTR_CONTROL_DISABLE);
                CHECK_EQ(restored.dcb.fRtsControl, RTS_CONTROL_DISABLE);
                DCB wantedState = before.state;
                wantedState.fDtrControl = DTR_CONTROL_DISABLE;
                wantedState.fRtsControl = RTS_CONTROL_DISABLE;
                CHECK(sameState(restored.dcb, wantedState));
                CHECK_EQ(restored.dcb.BaudRate, CBR_9600);
                CHECK_EQ(restored.dcb.fOutX, TRUE);
            }
            CHECK_EQ(out[next].kind, Call::Timeouts);
            CHECK(sameTimeouts(out[next].timeouts, before.timeouts));
            CHECK_EQ(out[next + 1].kind, Call::Close);
        }
        // Each way out lets go of the port's claim, and only after its close.
        CHECK(claimFree(portNumber));
        std::size_t portClosed = calls.size();
        std::size_t released = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (!out.empty() && calls[i].kind == Call::Close && calls[i].handle == out.back().handle) portClosed = i;
            if (calls[i].kind == Call::Release) released = i;
        }
        CHECK(portClosed < released && released < calls.size());
        if (checkFailures() != failuresBefore) std::printf("note: the row above failed\n");
    }
}

// ---- a driver whose state cannot be read ------------------------------------------------------

enum class LetGo { RestoreThenClose, Close, Destruction };

const char* callName(Call::Kind kind) {
    return kind == Call::State ? "SetCommState" : kind == Call::Timeouts ? "SetCommTimeouts" : "CloseHandle";
}

// Writes stay bounded whatever GetCommState says, never past the cap, and the port's own time-outs go
// back however it is let go of. Each row writes the image line once.
void unreadableState(const std::string& port, const std::string& imageLine, const COMMTIMEOUTS& freshTimeouts) {
    const struct {
        const char* name;
        StateReads reads;
        LetGo letGo;
        DWORD commandBoundInMs;  // after defineLineState
        DWORD lineBoundInMs;     // after writing the 17-byte line
    } rows[] = {
        // As for 57,600 baud 8N1: 1,000 + 2 x 1 ms, then 1,000 + 2 x 3 ms.
        {"state unreadable, the scan lets go", StateReads::Failing, LetGo::RestoreThenClose, 1002, 1006},
        {"state unreadable, No or OK", StateReads::Failing, LetGo::Close, 1002, 1006},
        {"state unreadable, the channel's end", StateReads::Failing, LetGo::Destruction, 1002, 1006},
        // 1 baud would give 21 s for a byte and 341 s for the line: both capped.
        {"the driver reports 1 baud", StateReads::OneBaud, LetGo::Close, 3000, 3000},
    };
    for (const auto& row : rows) {
        const int failuresBefore = checkFailures();
        calls.clear();
        HANDLE handle = nullptr;
        {
            zorvak::Win32SerialChannel serial;
            const std::int32_t channel = serial.nextFreeChannel();
            stateReads = row.reads;
            openAndWait(serial, channel, port);
            CHECK(serial.takeError() == 0);
            for (const auto& setting : zorvak::kLineSettings) serial.setLine(channel, setting.setting, setting.value);
            serial.defineLineState(channel);
            serial.takeError();  // the settings fail on a port whose state cannot be read
            const auto set = std::find_if(calls.rbegin(), calls.rend(),
                                          [](const Call& call) { return call.kind == Call::Timeouts; });
            CHECK(set != calls.rend());
            if (set != calls.rend()) {
                handle = set->handle;
                CHECK_EQ(set->timeouts.ReadIntervalTimeout, MAXDWORD);
                CHECK_EQ(set->timeouts.WriteTotalTimeoutMultiplier, 0);
                CHECK_EQ(set->timeouts.WriteTotalTimeoutConstant, row.commandBoundInMs);
                serial.writeBytes(channel, imageLine);
                CHECK(serial.takeError() == 0);
                COMMTIMEOUTS now = {};
                CHECK(GetCommTimeouts(handle, &now));
                CHECK_EQ(now.WriteTotalTimeoutConstant, row.lineBoundInMs);
            }
            calls.clear();
            if (row.letGo == LetGo::RestoreThenClose) serial.restoreLineState(channel);
            if (row.letGo != LetGo::Destruction) serial.closePort(channel);
            stateReads = StateReads::AsTheDriverHolds;
        }
        // The port's own time-outs, then the close; a DCB that was never read is not written.
        std::vector<Call> out;
        for (const Call& call : calls) {
            if (call.handle == handle) out.push_back(call);
        }
        std::printf("note: %s:", row.name);
        for (const Call& call : out) std::printf(" %s", callName(call.kind));
        std::printf("\n");
        const bool stateRead = row.reads != StateReads::Failing;
        const std::size_t wanted = row.letGo == LetGo::RestoreThenClose && stateRead ? 3 : 2;
        CHECK_EQ(out.size(), wanted);
        if (out.size() == wanted) {
            const Call& timeouts = out[wanted - 2];
            CHECK_EQ(timeouts.kind, Call::Timeouts);
            CHECK(sameTimeouts(timeouts.timeouts, freshTimeouts));
            CHECK_EQ(out[wanted - 1].kind, Call::Close);
        }
        // Each way out lets go of the port's claim, and only after its close.
        CHECK(claimFree(portNumberOf(port)));
        std::size_t portClosed = calls.size();
        std::size_t released = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (!out.empty() && calls[i].kind == Call::Close && calls[i].handle == out.back().handle) portClosed = i;
            if (calls[i].kind == Call::Release) released = i;
        }
        CHECK(portClosed < released && released < calls.size());
        if (checkFailures() != failuresBefore) std::printf("note: the row above failed\n");
    }
}

// ---- why a port failed -------------------------------------------------------------------------

// The checks' own lines are this helper's; the note names the step that failed.
void expectFailure(const zorvak::Win32SerialChannel& serial, const char* step, std::int32_t error,
                   zorvak::SerialErrorCategory category, DWORD systemError) {
    const int failuresBefore = checkFailures();
    const zorvak::SerialFailure failure = serial.lastFailure();
    CHECK_EQ(failure.error, error);
    CHECK_EQ(static_cast<int>(failure.category), static_cast<int>(category));
    CHECK_EQ(failure.systemError, systemError);
    if (checkFailures() != failuresBefore) std::printf("note: the failure kept %s is not as above\n", step);
}

// Each failure keeps the Windows error number of the call that failed, on whichever thread it
// ran, until the next failure or a successful open; a refused setting comes from GetCommState's
// own SetLastError (played through the import table).
void failureReasons(const std::string& port, const std::string& absent, const std::string& gone) {
    using Category = zorvak::SerialErrorCategory;
    zorvak::Win32SerialChannel serial;
    expectFailure(serial, "before any call", 0, Category::None, 0);

    // Found absent by the look-up on the window's thread.
    serial.openPort(serial.nextFreeChannel(), absent);
    CHECK(serial.takeError() == zorvak::OpenFailed);
    expectFailure(serial, "after an absent port", zorvak::OpenFailed, Category::Absent, ERROR_FILE_NOT_FOUND);
    // No port name at all: the worker's CreateFileW fails, and its number crosses to this thread.
    const std::int32_t nowhere = serial.nextFreeChannel();
    openAndWait(serial, nowhere, "C:\\zorvak-no-such-folder\\COM1");
    CHECK(serial.takeError() == zorvak::OpenFailed);
    expectFailure(serial, "after a path on the worker", zorvak::OpenFailed, Category::Absent, ERROR_PATH_NOT_FOUND);

    // A successful open starts afresh.
    const std::int32_t held = serial.nextFreeChannel();
    openAndWait(serial, held, port);
    CHECK(serial.takeError() == 0);
    expectFailure(serial, "after a successful open", 0, Category::None, 0);
    // Windows refuses a second open of a port that is open; Wine 8 does not on a pty.
    HANDLE second = openRaw(port);
    if (second != INVALID_HANDLE_VALUE) {
        std::printf("note: a second open of a held port succeeds here\n");
        CloseHandle(second);
    } else {
        std::printf("note: a second open of a held port fails with %lu\n", GetLastError());
    }

    stateReads = StateReads::Failing;
    serial.setLine(held, zorvak::LineSetting::BaudRate, zorvak::kBaudRate);
    stateReads = StateReads::AsTheDriverHolds;
    CHECK(serial.takeError() == zorvak::SettingFailed);
    expectFailure(serial, "after a refused setting", zorvak::SettingFailed, Category::Refused, ERROR_INVALID_PARAMETER);
    // Other successes leave the reason as it was; taking the number does too.
    CHECK(serial.bytesWaiting(held) == 0);
    expectFailure(serial, "after a query that worked", zorvak::SettingFailed, Category::Refused,
                  ERROR_INVALID_PARAMETER);
    serial.closePort(held);
    expectFailure(serial, "after the close", zorvak::SettingFailed, Category::Refused, ERROR_INVALID_PARAMETER);
    serial.writeBytes(held, "Y");
    CHECK(serial.takeError() == zorvak::NoOpenChannel);
    expectFailure(serial, "after a write to a closed number", zorvak::NoOpenChannel, Category::Other, 0);

    // The other end goes away while the port is open and set.
    const std::int32_t doomed = serial.nextFreeChannel();
    openAndWait(serial, doomed, gone);
    CHECK(serial.takeError() == 0);
    for (const auto& setting : zorvak::kLineSettings) serial.setLine(doomed, setting.setting, setting.value);
    serial.defineLineState(doomed);
    CHECK(serial.takeError() == 0);
    serial.writeBytes(doomed, "DROP\r\n");
    CHECK(serial.takeError() == 0);
    const DWORD deadline = GetTickCount() + 10000;
    std::int32_t error = 0;
    while (error == 0 && GetTickCount() < deadline) {
        const std::int32_t waiting = serial.bytesWaiting(doomed);
        if (waiting > 0) serial.readBytes(doomed, waiting);
        error = serial.takeError();
        if (error == 0) {
            serial.writeBytes(doomed, "?");
            error = serial.takeError();
        }
        if (error == 0) Sleep(10);
    }
    const zorvak::SerialFailure failure = serial.lastFailure();
    std::printf("note: after the other end went: error %d, category %d, system error %lu\n", failure.error,
                static_cast<int>(failure.category), static_cast<unsigned long>(failure.systemError));
    CHECK(error != 0);
    CHECK_EQ(failure.error, error);
    CHECK_EQ(static_cast<int>(failure.category), static_cast<int>(Category::Gone));
    CHECK(failure.systemError != 0);
    serial.closePort(doomed);
}

std::string pattern() {
    std::string text;
    for (int i = 0; text.size() < 5000; ++i) {
        text += "line " + std::to_string(i) + "\r\n*";
        text.push_back('\0');
        text.push_back(static_cast<char>(0xFF));
    }
    return text.substr(0, 5000);
}

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 100;
    const std::string port = narrow(argv[1]);
    const std::string absent = narrow(argv[2]);
    const std::string slow = narrow(argv[3]);
    const std::string gone = narrow(argv[4]);
    zorvak::Win32SerialChannel serial;

    listedPorts(serial, port, slow);

    // A port that does not exist: the error number is set, the channel stays free.
    const std::int32_t first = serial.nextFreeChannel();
    openAndWait(serial, first, absent);
    CHECK(serial.takeError() != 0);
    CHECK(serial.takeError() == 0);  // taking it resets it

    // A number below 1 never opens, even on a port that is there.
    serial.openPort(0, port);
    CHECK(serial.takeError() != 0);
    CHECK(!serial.openPending(0));
    CHECK(serial.bytesWaiting(0) == 0 && serial.takeError() != 0);

    // Every operation on a number without an open channel fails without harm.
    serial.setLine(first, zorvak::LineSetting::BaudRate, 57600);
    CHECK(serial.takeError() != 0);
    CHECK(serial.bytesWaiting(first) == 0);
    CHECK(serial.takeError() != 0);
    CHECK(serial.readBytes(first, 10).empty());
    CHECK(serial.takeError() != 0);
    serial.writeBytes(first, "Y");
    CHECK(serial.takeError() != 0);
    serial.closePort(first);
    CHECK(serial.takeError() != 0);

    countThreads();
    absentPortsStartNoThread(serial, absent);
    claims(port, absent);

    // A previous program left the port the other way round in everything the program sets.
    recordChannelCalls();
    DCB opposite = {};
    COMMTIMEOUTS freshTimeouts = {};
    {
        HANDLE raw = openRaw(port);
        CHECK(raw != INVALID_HANDLE_VALUE);
        opposite = oppositeState(stateOf(raw));
        CHECK(SetCommState(raw, &opposite));
        CHECK(GetCommTimeouts(raw, &freshTimeouts));
        CloseHandle(raw);
        raw = openRaw(port);
        checkKeptFields(stateOf(raw), opposite);  // Wine kept what the test relies on
        CloseHandle(raw);
    }
    passedStates.clear();
    passedTimeouts.clear();

    // The real port: opens, takes all nine settings, then the rest of the line state.
    const std::int32_t channel = serial.nextFreeChannel();
    const int threadsBefore = threadsStarted;
    openAndWait(serial, channel, port);
    CHECK(serial.takeError() == 0);
    // A port that exists is still opened on a worker, which may take seconds; and the count sees it.
    CHECK_EQ(threadsStarted - threadsBefore, 1);
    for (const auto& setting : zorvak::kLineSettings) {
        serial.setLine(channel, setting.setting, setting.value);
        const bool failed = serial.takeError() != 0;
        if (failed) std::printf("note: setting %d failed on this port\n", static_cast<int>(setting.setting));
        CHECK(!failed);
    }
    serial.defineLineState(channel);
    CHECK(serial.takeError() == 0);
    CHECK(serial.nextFreeChannel() != channel);

    // One SetCommState per DCB setting, each changing what its setting names, then the whole rest.
    CHECK_EQ(passedStates.size(), 8);
    if (passedStates.size() == 8) {
        CHECK_EQ(passedStates[0].BaudRate, 57600);
        const DCB& dataBits = passedStates[1];
        CHECK_EQ(dataBits.ByteSize, 8);
        CHECK_EQ(dataBits.StopBits, ONESTOPBIT);
        CHECK_EQ(dataBits.Parity, NOPARITY);
        CHECK_EQ(dataBits.fParity, FALSE);
        CHECK_EQ(passedStates[2].fParity, FALSE);
        // Wine reads DTR and RTS of a pty back as enabled, so only the DCB handed over shows them.
        CHECK_EQ(passedStates[3].fRtsControl, RTS_CONTROL_DISABLE);
        CHECK_EQ(passedStates[4].fOutxCtsFlow, FALSE);
        CHECK_EQ(passedStates[5].fDtrControl, DTR_CONTROL_DISABLE);
        CHECK_EQ(passedStates[6].fOutxDsrFlow, FALSE);
        const DCB& whole = passedStates[7];
        CHECK_EQ(whole.BaudRate, 57600);
        CHECK_EQ(whole.ByteSize, 8);
        CHECK_EQ(whole.Parity, NOPARITY);
        CHECK_EQ(whole.StopBits, ONESTOPBIT);
        CHECK_EQ(whole.fParity, FALSE);
        CHECK_EQ(whole.fOutxCtsFlow, FALSE);
        CHECK_EQ(whole.fOutxDsrFlow, FALSE);
        CHECK_EQ(whole.fDtrControl, DTR_CONTROL_DISABLE);
        CHECK_EQ(whole.fRtsControl, RTS_CONTROL_DISABLE);
        CHECK_EQ(whole.fBinary, TRUE);
        CHECK_EQ(whole.fErrorChar, FALSE);
        CHECK_EQ(whole.fNull, FALSE);
        CHECK_EQ(whole.fOutX, FALSE);
        CHECK_EQ(whole.fInX, FALSE);
        CHECK_EQ(whole.fDsrSensitivity, FALSE);
        CHECK_EQ(whole.fAbortOnError, FALSE);
        CHECK_EQ(whole.fTXContinueOnXoff, TRUE);
        CHECK_EQ(whole.XonLim, 1024);
        CHECK_EQ(whole.XoffLim, 1024);
        CHECK_EQ(whole.XonChar, 0x11);
        CHECK_EQ(whole.XoffChar, 0x13);
        CHECK_EQ(whole.ErrorChar, 0);
        CHECK_EQ(whole.EofChar, 0);
        CHECK_EQ(whole.EvtChar, 0);
        CHECK_EQ(whole.fDummy2, 0);
        CHECK_EQ(whole.wReserved, 0);
    }

    // Read back through a second handle (Wine does not enforce the exclusive share mode): every
    // field Wine keeps has turned from the opposite to the program's value.
    {
        HANDLE second = openRaw(port);
        CHECK(second != INVALID_HANDLE_VALUE);
        if (second != INVALID_HANDLE_VALUE) {
            DCB wanted = opposite;
            wanted.BaudRate = 57600;
            wanted.ByteSize = 8;
            wanted.Parity = NOPARITY;
            wanted.StopBits = ONESTOPBIT;
            wanted.fOutxCtsFlow = FALSE;
            wanted.fOutX = FALSE;
            wanted.fInX = FALSE;
            wanted.XonChar = 0x11;
            wanted.XoffChar = 0x13;
            wanted.EofChar = 0;
            checkKeptFields(stateOf(second), wanted);
            CloseHandle(second);
        }
    }
    // Wine keeps time-outs per handle: read them on the channel's own.
    COMMTIMEOUTS timeouts = {};
    CHECK(GetCommTimeouts(channelHandle, &timeouts));
    CHECK_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    CHECK_EQ(timeouts.ReadTotalTimeoutMultiplier, 0);
    CHECK_EQ(timeouts.ReadTotalTimeoutConstant, 0);
    CHECK_EQ(timeouts.WriteTotalTimeoutMultiplier, 0);
    CHECK_EQ(timeouts.WriteTotalTimeoutConstant, expectedWriteBound(1));

    // Nothing waiting: a read returns at once with nothing, it does not wait for the device.
    const DWORD before = GetTickCount();
    CHECK(serial.bytesWaiting(channel) == 0);
    CHECK(serial.readBytes(channel, 100).empty());
    CHECK(GetTickCount() - before < 1000);

    // One command byte, then an image line with its CR LF in one write, then the request.
    serial.writeBytes(channel, "Y");
    const std::string imageLine = ":020000040000FA\r\n";
    serial.writeBytes(channel, imageLine);
    CHECK(GetCommTimeouts(channelHandle, &timeouts));
    CHECK_EQ(timeouts.WriteTotalTimeoutConstant, expectedWriteBound(static_cast<DWORD>(imageLine.size())));
    CHECK_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    serial.writeBytes(channel, "HELLO\r\n");
    CHECK(serial.takeError() == 0);

    // The pty holds about 4 KiB; the rest follows as the channel reads.
    const std::string expected = pattern();
    const DWORD deadline = GetTickCount() + 20000;
    while (serial.bytesWaiting(channel) < 100 && GetTickCount() < deadline) Sleep(10);
    Sleep(200);
    const std::int32_t waiting = serial.bytesWaiting(channel);
    CHECK(waiting >= 100);
    // Reads hand out exactly what was asked, in order, keeping the rest for the next call.
    std::string got = serial.readBytes(channel, 7);
    CHECK(got.size() == 7);
    CHECK(serial.bytesWaiting(channel) >= waiting - 7);
    got += serial.readBytes(channel, 1);
    while (got.size() < expected.size() && GetTickCount() < deadline) {
        const std::int32_t now = serial.bytesWaiting(channel);
        if (now == 0) {
            Sleep(5);
            continue;
        }
        const std::string part = serial.readBytes(channel, now < 777 ? now : 777);
        CHECK(!part.empty() && part.size() <= 777);
        got += part;
    }
    CHECK(got == expected);
    CHECK(serial.bytesWaiting(channel) == 0);
    CHECK(serial.readBytes(channel, 5).empty());
    CHECK(serial.takeError() == 0);

    // Letting go of another device's port: everything it had before is back.
    serial.restoreLineState(channel);
    CHECK(serial.takeError() == 0);
    CHECK(GetCommTimeouts(channelHandle, &timeouts));
    CHECK(sameTimeouts(timeouts, freshTimeouts));
    {
        HANDLE second = openRaw(port);
        if (second != INVALID_HANDLE_VALUE) {
            checkKeptFields(stateOf(second), opposite);
            CloseHandle(second);
        }
    }

    // Closing frees the number; the port opens again under a new channel.
    serial.closePort(channel);
    CHECK(serial.bytesWaiting(channel) == 0 && serial.takeError() != 0);
    const std::int32_t again = serial.nextFreeChannel();
    openAndWait(serial, again, port);
    CHECK(serial.takeError() == 0);
    slowOpens(serial, slow, again);
    serial.writeBytes(again, "BYE\r\n");
    CHECK(serial.takeError() == 0);
    serial.closePort(again);

    // The write bound follows the rate the port holds, read back after the settings: here 9,600.
    {
        zorvak::Win32SerialChannel slower;
        const std::int32_t channel9600 = slower.nextFreeChannel();
        openAndWait(slower, channel9600, port);
        for (const auto& setting : zorvak::kLineSettings) {
            const bool baud = setting.setting == zorvak::LineSetting::BaudRate;
            slower.setLine(channel9600, setting.setting, baud ? CBR_9600 : setting.value);
        }
        slower.defineLineState(channel9600);
        slower.writeBytes(channel9600, imageLine);
        CHECK(slower.takeError() == 0);
        COMMTIMEOUTS at9600 = {};
        CHECK(GetCommTimeouts(channelHandle, &at9600));
        // 17 bytes at 9,600 baud 8N1: 17.7 ms on the wire, rounded up to 18.
        CHECK_EQ(at9600.WriteTotalTimeoutConstant, 1000 + 2 * 18);
        slower.closePort(channel9600);
    }

    unreadableState(port, imageLine, freshTimeouts);
    failureReasons(port, absent, gone);
    everyWayOut(port, std::stoi(port.substr(3)));

    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
