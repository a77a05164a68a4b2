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
};

// Whether the error says the port itself failed (its adapter pulled out, or dead after a sleep),
// rather than a line error or a refused setting.
constexpr bool isPortFailure(std::int32_t error) { return error == QueryFailed || error == ReadFailed; }

// Every call runs on the window's thread and returns within the time its contract gives. A
// failure sets the serial error number (non-zero) until takeError; success leaves it as it was.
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
    // below 1, open or pending, a port the system does not know, or one still opening, fails at once.
    virtual void openPort(std::int32_t channel, const Text& portName) = 0;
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
};

}  // namespace zorvak
