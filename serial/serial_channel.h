// The serial seam: opening ports by name under channel numbers, configuring, reading and writing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace zorvak {

enum class LineSetting : std::int32_t {
    BaudRate,
    DataBits,
    ParityCheck,
    RtsControl,
    CtsOutputFlow,
    DtrControl,
    DsrOutputFlow,
    ReceiveQueueSize,
    TransmitQueueSize,
};

struct LineSettingValue {
    LineSetting setting;
    std::int32_t value;
};

constexpr std::int32_t kBaudRate = 57600;
constexpr std::int32_t kDataBits = 8;
constexpr std::int32_t kQueueSizeInBytes = 4096;

// Applied in this order to every port the scan opens.
constexpr LineSettingValue kLineSettings[] = {
    {LineSetting::BaudRate, kBaudRate},
    {LineSetting::DataBits, kDataBits},
    {LineSetting::ParityCheck, 0},
    {LineSetting::RtsControl, 0},
    {LineSetting::CtsOutputFlow, 0},
    {LineSetting::DtrControl, 0},
    {LineSetting::DsrOutputFlow, 0},
    {LineSetting::ReceiveQueueSize, kQueueSizeInBytes},
    {LineSetting::TransmitQueueSize, kQueueSizeInBytes},
};

// The serial error numbers (0: no failure). A line error only flags bytes damaged on the line, and
// the port goes on working; a failed query or read says the port itself no longer answers.
enum SerialError : std::int32_t {
    NoOpenChannel = 1,
    OpenFailed,
    SettingFailed,
    QueryFailed,
    LineError,
    ReadFailed,
    WriteFailed,
    PortBusy,
    ListUnreadable,
    PortClaimed,
    PortClaimedForOtherUser,
    PortListenedTo,
};

// Why a failure happened, in terms a technician can act on. Windows reports most of them as a
// system error number; the rest the channel sees itself (a line error, a short write, a refusal
// of its own).
enum class SerialErrorCategory : std::int32_t {
    None,              // no failure
    Absent,            // the system knows no such port (an open)
    InUse,             // another program holds the port, or an open of it is still outstanding
    ClaimedElsewhere,  // another window of this program has found its handset on the port
    // A window of this program in another user's session, or an elevated copy, has found its
    // handset on the port.
    ClaimedForOtherUser,
    // Another window of this program, of this user or another, is only listening to the port for
    // its handset: it will let go of it within its listening time, so nothing is told.
    ListenedToElsewhere,
    Gone,       // the port was there and no longer answers: adapter pulled out, driver gone
    Timeout,    // the device held a write back until its time-out ran out
    Refused,    // the port's driver does not take the setting or the call
    LineError,  // bytes damaged or lost on the line; the port goes on working
    Other,
};

// The Windows system error numbers the categories are told apart by (winerror.h values; the
// Windows implementation checks each against the system header).
constexpr std::uint32_t kSystemErrorInvalidFunction = 1;
constexpr std::uint32_t kSystemErrorFileNotFound = 2;
constexpr std::uint32_t kSystemErrorPathNotFound = 3;
constexpr std::uint32_t kSystemErrorAccessDenied = 5;
constexpr std::uint32_t kSystemErrorInvalidHandle = 6;
constexpr std::uint32_t kSystemErrorNotReady = 21;
constexpr std::uint32_t kSystemErrorBadCommand = 22;
constexpr std::uint32_t kSystemErrorGeneralFailure = 31;
constexpr std::uint32_t kSystemErrorSharingViolation = 32;
constexpr std::uint32_t kSystemErrorNotSupported = 50;
constexpr std::uint32_t kSystemErrorDeviceNotThere = 55;
constexpr std::uint32_t kSystemErrorInvalidParameter = 87;
constexpr std::uint32_t kSystemErrorSemaphoreTimeout = 121;
constexpr std::uint32_t kSystemErrorBusy = 170;
constexpr std::uint32_t kSystemErrorOperationAborted = 995;
constexpr std::uint32_t kSystemErrorDeviceNotConnected = 1167;
constexpr std::uint32_t kSystemErrorTimeout = 1460;
constexpr std::uint32_t kSystemErrorDeviceRemoved = 1617;

// The category of a failure from its serial error number and the Windows error number of the
// call that failed (0: no Windows call failed, the channel saw the failure itself).
constexpr SerialErrorCategory serialErrorCategory(std::int32_t error, std::uint32_t systemError) {
    if (error == 0) return SerialErrorCategory::None;
    // Whatever kept the claim from this window: the holder's own state tells which, not the error
    // number of the refused claim.
    if (error == PortClaimed) return SerialErrorCategory::ClaimedElsewhere;
    if (error == PortClaimedForOtherUser) return SerialErrorCategory::ClaimedForOtherUser;
    if (error == PortListenedTo) return SerialErrorCategory::ListenedToElsewhere;
    if (systemError == 0) {
        switch (error) {
        case PortBusy:
            return SerialErrorCategory::InUse;
        case LineError:
            return SerialErrorCategory::LineError;
        case WriteFailed:
            // WriteFile succeeded but wrote short: the write time-out ran out.
            return SerialErrorCategory::Timeout;
        default:
            return SerialErrorCategory::Other;
        }
    }
    // The system's list of ports is no port: its reason tells a technician nothing more.
    if (error == ListUnreadable) return SerialErrorCategory::Other;
    const bool opening = error == OpenFailed;
    switch (systemError) {
    case kSystemErrorFileNotFound:
    case kSystemErrorPathNotFound:
        // A port that was open and is no longer found has gone.
        return opening ? SerialErrorCategory::Absent : SerialErrorCategory::Gone;
    case kSystemErrorAccessDenied:
        // Serial ports are exclusive devices: Windows refuses a second open this way, and a COM
        // port's own permissions let every user open it. On an open handle, USB drivers answer
        // every call so once their adapter is pulled out.
        return opening ? SerialErrorCategory::InUse : SerialErrorCategory::Gone;
    case kSystemErrorSharingViolation:
    case kSystemErrorBusy:
        return SerialErrorCategory::InUse;
    case kSystemErrorInvalidHandle:
    case kSystemErrorNotReady:
    case kSystemErrorBadCommand:
    case kSystemErrorGeneralFailure:
    case kSystemErrorDeviceNotThere:
    case kSystemErrorOperationAborted:
    case kSystemErrorDeviceNotConnected:
    case kSystemErrorDeviceRemoved:
        return SerialErrorCategory::Gone;
    case kSystemErrorSemaphoreTimeout:
    case kSystemErrorTimeout:
        return SerialErrorCategory::Timeout;
    case kSystemErrorInvalidFunction:
    case kSystemErrorNotSupported:
    case kSystemErrorInvalidParameter:
        return SerialErrorCategory::Refused;
    default:
        return SerialErrorCategory::Other;
    }
}

// The latest failure of the channel, as lastFailure reports it.
struct SerialFailure {
    std::int32_t error = 0;  // the serial error number it set (0: none)
    SerialErrorCategory category = SerialErrorCategory::None;
    std::uint32_t systemError = 0;  // GetLastError of the Windows call that failed; 0 if none did
};

// The Windows errors an open answers for a port that another program holds: what tells a
// technician to close that program. The window's own open still outstanding is no such answer.
constexpr bool heldByAnotherProgram(const SerialFailure& failure) {
    return failure.error == OpenFailed && failure.category == SerialErrorCategory::InUse;
}

// Whether the error says the port itself failed (its adapter pulled out, or dead after a sleep),
// rather than a line error or a refused setting.
constexpr bool isPortFailure(std::int32_t error) { return error == QueryFailed || error == ReadFailed; }

// Every call runs on the window's thread and returns within the time its contract gives. A
// failure sets the serial error number (non-zero) until takeError, and its reason until the next
// failure or successful open (lastFailure); any other success leaves both as they were.
// A number is open from the end of a successful open until closePort, and pending while an open
// started under it has not finished. A call that needs an open number and is given another sets
// the error number and does nothing else.
class SerialChannel {
public:
    virtual ~SerialChannel() = default;

    // A number from 1 up that is neither open nor pending, starting again at 1 after the largest.
    // Never fails and reserves nothing: only openPort takes the number.
    virtual std::int32_t nextFreeChannel() = 0;
    // Starts opening the port and waits for it at most 10 ms: an open that finishes by then is
    // registered or has set the error number; one that does not leaves openPending true. A number
    // below 1, open or pending, a port the system does not know, or one still opening or open under
    // another number (PortBusy), fails at once.
    // Before the open it claims the COM port for this window, a claim every window of the program
    // on the PC sees, of every user, taken without waiting. A port another window has claimed fails
    // at once, and nothing of it is opened: with PortClaimed when that window has marked the port
    // found (markFound), PortClaimedForOtherUser when that window is of another user's session or
    // elevation (its claim refused with ERROR_ACCESS_DENIED, kept as the Windows error number) and
    // has marked it found, and PortListenedTo when that window, of whichever user, has not. A claim
    // that cannot be taken for any other reason (its name held by an object of another kind) is
    // done without: the port is opened unclaimed, as the system's own refusal of a second open
    // still keeps a second holder off, and it is marked found by no one.
    // The claim is let go once the port's handle is closed: by closePort, by an open that fails,
    // and for an open given up, once its late handle is closed. A port left open keeps its claim
    // until the process ends. A claim let go because the thread that took it ended (the window
    // killed, or the process ending) says only that the thread ended, not that the port is closed:
    // a worker still in an open given up may hold a late handle of it a moment longer, and an open
    // of the port then fails as one held by another program does, for that pass.
    virtual void openPort(std::int32_t channel, const Text& portName) = 0;
    // The handset announced itself on the port open under this number: marks the port found, a
    // mark every window of the program on the PC sees, held with the port's claim and let go with
    // it. A port opened without a claim, or a mark the system refuses, stays unmarked, which only
    // keeps other windows from naming it. Marking a port marked already changes nothing. Needs an
    // open number.
    virtual void markFound(std::int32_t channel) = 0;
    // True while the open started under this number has not finished; never waits. The call that
    // finds it finished registers the channel or sets the error number. False for any other number.
    virtual bool openPending(std::int32_t channel) = 0;
    // Gives up a pending open: the number becomes free, a handle the open yields later is closed,
    // and the port is not opened again while that open is outstanding. Needs a pending number.
    virtual void abandonOpen(std::int32_t channel) = 0;
    // Applies one of the nine line settings; the error number is set if the port refuses it.
    virtual void setLine(std::int32_t channel, LineSetting setting, std::int32_t value) = 0;
    // After the nine settings: every other field of the line's state, and time-outs under which
    // reads return at once and writes are bounded, so nothing a previous program left remains.
    // A port whose state cannot be read sets the error number and still gets the time-outs, its
    // writes bounded as for 57,600 baud 8N1.
    virtual void defineLineState(std::int32_t channel) = 0;
    // Puts back the line state and time-outs the port had when it was opened, DTR and RTS staying
    // low until the close; each of the two only if it could be read then. Error if the port
    // refuses them.
    virtual void restoreLineState(std::int32_t channel) = 0;
    // Bytes that readBytes can hand out now; never waits. 0 with the error number set if the port
    // cannot be asked (QueryFailed) or reports a line error (LineError; the bytes stay queued).
    virtual std::int32_t bytesWaiting(std::int32_t channel) = 0;
    // Up to count bytes already received, oldest first: fewer, maybe none, when fewer are waiting
    // (a short read, not an error); never waits for more. Empty with the error number set
    // (ReadFailed) if the read fails; empty for a count below 1.
    virtual Text readBytes(std::int32_t channel, std::int32_t count) = 0;
    // Puts the bytes on the line, waiting no longer than the write bound (docs/testing.md) once
    // defineLineState has run. A write that fails or falls short sets the error number; what got
    // out of a short write stays sent.
    virtual void writeBytes(std::int32_t channel, const Text& bytes) = 0;
    // Closes the port and frees the number; bytes not yet read are lost. The port's earlier
    // time-outs go back; its line state stays as it is (restoreLineState puts that back first).
    virtual void closePort(std::int32_t channel) = 0;
    // The names of the ports the system lists as present now, in no set order, maybe repeated
    // and maybe not port names at all. False, with names empty and the error number set, when
    // the list cannot be read. Opens no port and never waits on a device.
    virtual bool listPresentPorts(std::vector<Text>& names) = 0;
    // Returns the serial error number (0 = no failure) and resets it to 0.
    virtual std::int32_t takeError() = 0;
    // Why the channel last failed: the serial error number that failure set, the Windows error
    // number of the call that failed (read at that call, on whichever thread made it; 0 when the
    // channel saw the failure itself), and their category. Each failure replaces the one before,
    // as it does the error number. takeError leaves it, so the reason of a failure is still there
    // after the caller has acted on the number; the end of a successful open (a new port, a new
    // story) resets it to no failure. Never fails and changes nothing.
    virtual SerialFailure lastFailure() const = 0;
};

}  // namespace zorvak
