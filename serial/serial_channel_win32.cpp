// SerialChannel on the Windows serial communications API: synchronous handles opened on a worker
// thread when the port exists, one DCB read-modify-write per setting, the rest of the line state
// and the time-outs set explicitly, and reads that never ask for more than the driver holds.
#include "serial/serial_channel_win32.h"

#include <algorithm>
#include <limits>
#include <string>

namespace zorvak {

static_assert(kSystemErrorInvalidFunction == ERROR_INVALID_FUNCTION);
static_assert(kSystemErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kSystemErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kSystemErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kSystemErrorInvalidHandle == ERROR_INVALID_HANDLE);
static_assert(kSystemErrorNotReady == ERROR_NOT_READY);
static_assert(kSystemErrorBadCommand == ERROR_BAD_COMMAND);
static_assert(kSystemErrorGeneralFailure == ERROR_GEN_FAILURE);
static_assert(kSystemErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kSystemErrorNotSupported == ERROR_NOT_SUPPORTED);
static_assert(kSystemErrorDeviceNotThere == ERROR_DEV_NOT_EXIST);
static_assert(kSystemErrorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(kSystemErrorSemaphoreTimeout == ERROR_SEM_TIMEOUT);
static_assert(kSystemErrorBusy == ERROR_BUSY);
static_assert(kSystemErrorOperationAborted == ERROR_OPERATION_ABORTED);
static_assert(kSystemErrorDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);
static_assert(kSystemErrorTimeout == ERROR_TIMEOUT);
static_assert(kSystemErrorDeviceRemoved == ERROR_DEVICE_REMOVED);
static_assert(sizeof(DWORD) == sizeof(std::uint32_t));

namespace {

constexpr DWORD kLineErrorFlags = CE_RXOVER | CE_OVERRUN | CE_FRAME | CE_TXFULL | CE_IOE;
// Room for the target of a port's device link, such as \Device\Serial0 or a Bluetooth port's
// longer one; a target that does not fit still shows that the port exists.
constexpr DWORD kDeviceTargetInChars = 256;
constexpr DWORD kReadChunkInBytes = 512;

// Opening a Bluetooth virtual port can take seconds; the window thread waits only this long
// before leaving the open to its worker and asking again on later ticks. An ordinary open,
// worker start included, takes 3 to 6 ms under Wine on a busy machine and well under 1 ms on
// Windows; with the 2 ms pause after it this stays inside one 15 ms tick.
constexpr DWORD kOpenWaitInMs = 10;

constexpr DWORD kMsPerSecond = 1000;
// Start bit, eight data bits, stop bit: what the settings ask for, until the driver says otherwise.
constexpr DWORD kBitsPerByteAsSet = 10;
constexpr DWORD kStartBits = 1;
constexpr DWORD kParityBits = 1;
// A stop bit and a half is counted as two.
constexpr DWORD kMostStopBits = 2;
// A healthy link can hold a write back for hundreds of milliseconds (Bluetooth serial, ports
// redirected over a network, a busy USB hub), and a failed write ends the upload with the handset
// erased; only a link that is really stalled should fail one. So each write's bound follows its
// own time on the wire at the rate the port really holds, with room to spare (the write bound and
// its figures: docs/testing.md).
constexpr DWORD kWriteTimeoutConstantInMs = 1000;
constexpr DWORD kWriteTimeoutFactor = 2;
// A write runs on the window's thread, and Windows calls a window that has not taken a message for
// 5 s hung; so no write may wait longer than this, whatever rate a driver reports.
constexpr DWORD kWriteBoundCapInMs = 3000;

// Software flow control stays off; these only keep the DCB valid for drivers that check it
// (XonChar and XoffChar must differ, the limits must fit the 4,096-byte receive queue).
constexpr BYTE kXonChar = 0x11;
constexpr BYTE kXoffChar = 0x13;
constexpr WORD kXonLimitInBytes = kQueueSizeInBytes / 4;
constexpr WORD kXoffLimitInBytes = kQueueSizeInBytes / 4;

std::wstring widenPortName(const Text& name) {
    // Port names are plain ASCII; byte-for-byte widening is exact.
    return std::wstring(name.begin(), name.end());
}

// Nearly every port the scan tries does not exist, and a worker thread for each costs more than
// the rest of the waiting (about a millisecond of CPU per thread under Wine). QueryDosDeviceW
// looks the name up where CreateFileW would find it and opens nothing, so it cannot hang on a
// slow driver. Only a plain "not found" counts: any other answer leaves it to the open itself.
bool certainlyAbsent(const std::wstring& name) {
    const std::wstring device = comDeviceName(name);
    if (device.empty()) return false;
    wchar_t target[kDeviceTargetInChars];
    if (QueryDosDeviceW(device.c_str(), target, kDeviceTargetInChars) != 0) return false;
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Bits one byte takes on the line the DCB describes; what GetCommState reports is what the driver
// holds, which need not be what was asked for.
DWORD bitsOnTheWirePerByte(const DCB& dcb) {
    const DWORD stopBits = dcb.StopBits == ONESTOPBIT ? 1 : kMostStopBits;
    const DWORD parityBits = dcb.Parity == NOPARITY ? 0 : kParityBits;
    return kStartBits + dcb.ByteSize + parityBits + stopBits;
}

DWORD writeTimeoutFor(DWORD bytes, DWORD baudRate, DWORD bitsEach) {
    const DWORD bitsPerSecond = baudRate != 0 ? baudRate : static_cast<DWORD>(kBaudRate);
    if (bitsEach == 0) bitsEach = kBitsPerByteAsSet;
    const ULONGLONG wireMs =
        (static_cast<ULONGLONG>(bytes) * bitsEach * kMsPerSecond + bitsPerSecond - 1) / bitsPerSecond;
    const ULONGLONG bound = kWriteTimeoutFactor * wireMs + kWriteTimeoutConstantInMs;
    return static_cast<DWORD>(std::min<ULONGLONG>(bound, kWriteBoundCapInMs));
}

}  // namespace

Win32SerialChannel::~Win32SerialChannel() {
    while (!pending_.empty()) abandonOpen(pending_.begin()->first);
    // The run ended with a port still open (the close box during the upload, Exit once the
    // handset was found): a driver may keep our time-outs for the next program that opens it,
    // and its claim is let go only once it is closed.
    while (!channels_.empty()) closePort(channels_.begin()->first);
    forgetFinishedOutstanding();
    // A worker still in its open may yet get a handle: its claim is kept, not released, so that it
    // lasts as long as this thread. When the thread ends the claim is abandoned, which says only
    // that: the late handle may outlive it for a moment, and a window that takes the port then
    // fails its open as against another program, for one pass (what the seam promises).
    for (const OutstandingOpen& open : outstanding_) {
        claims_.keepUntilThreadEnds(comDeviceName(open.name));
    }
}

Win32SerialChannel::OpenChannel* Win32SerialChannel::find(std::int32_t channel) {
    const auto found = channels_.find(channel);
    if (found == channels_.end()) {
        fail(NoOpenChannel, 0);
        return nullptr;
    }
    return &found->second;
}

std::int32_t Win32SerialChannel::nextFreeChannel() {
    do {
        lastChannel_ = lastChannel_ == std::numeric_limits<std::int32_t>::max() ? 1 : lastChannel_ + 1;
    } while (channels_.count(lastChannel_) != 0 || pending_.count(lastChannel_) != 0);
    return lastChannel_;
}

void Win32SerialChannel::forgetFinishedOutstanding() {
    for (auto it = outstanding_.begin(); it != outstanding_.end();) {
        if (WaitForSingleObject(it->worker.get(), 0) == WAIT_OBJECT_0) {
            // The worker closed the late handle before it returned.
            letGo(comDeviceName(it->name));
            it = outstanding_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Win32SerialChannel::claim(const std::wstring& name) {
    const std::wstring device = comDeviceName(name);
    if (device.empty()) return true;
    // Already this window's: a second open would only fail against the first (or, where a driver
    // lets it through, share the port), and letting go after it would free a port still open.
    if (claims_.held(device)) {
        fail(PortBusy, 0);
        return false;
    }
    std::int32_t refusal = 0;
    DWORD systemError = 0;
    if (claims_.take(device, refusal, systemError)) return true;
    fail(refusal, systemError);
    return false;
}

bool Win32SerialChannel::portBusy(const std::wstring& name) {
    forgetFinishedOutstanding();
    // "COM4" and "\\.\COM4" are one port; the claim told them apart no more when it could not be
    // taken.
    const std::wstring device = comDeviceName(name);
    const auto same = [&](const std::wstring& other) {
        return other == name || (!device.empty() && comDeviceName(other) == device);
    };
    for (const OutstandingOpen& open : outstanding_) {
        if (same(open.name)) return true;
    }
    for (const auto& entry : pending_) {
        if (same(entry.second.request->name)) return true;
    }
    for (const auto& entry : channels_) {
        if (!device.empty() && entry.second.device == device) return true;
    }
    return false;
}

void Win32SerialChannel::openPort(std::int32_t channel, const Text& portName) {
    if (channel <= 0 || channels_.count(channel) != 0 || pending_.count(channel) != 0) {
        fail(OpenFailed, 0);
        return;
    }
    const std::wstring name = widenPortName(portName);
    // Wine does not enforce exclusive access, and a second open of a port whose first open is
    // still stuck in the driver would only queue behind it.
    if (portBusy(name)) {
        fail(PortBusy, 0);
        return;
    }
    // An idle pass over absent numbers claims nothing.
    if (certainlyAbsent(name)) {
        fail(OpenFailed, ERROR_FILE_NOT_FOUND);
        return;
    }
    if (!claim(name)) return;
    OpenRequest* request = new OpenRequest;
    request->name = name;
    AutoCloseHandle worker(CreateThread(nullptr, 0, openOnWorker, request, 0, nullptr));
    if (!worker.valid()) {
        fail(OpenFailed, GetLastError());
        delete request;
        letGo(comDeviceName(name));
        return;
    }
    WaitForSingleObject(worker.get(), kOpenWaitInMs);
    pending_[channel] = PendingOpen{request, std::move(worker)};
    openPending(channel);
}

bool Win32SerialChannel::openPending(std::int32_t channel) {
    forgetFinishedOutstanding();
    const auto found = pending_.find(channel);
    if (found == pending_.end()) return false;
    OpenRequest* request = found->second.request;
    if (request->currentState() == OpenRequest::Running) return true;
    const HANDLE handle = request->result;
    const DWORD systemError = request->systemError;
    const std::wstring name = request->name;
    request->release();
    pending_.erase(found);
    if (!AutoCloseHandle::isValid(handle)) {
        fail(OpenFailed, systemError);
        letGo(comDeviceName(name));
        return false;
    }
    registerChannel(channel, handle, name);
    return false;
}

void Win32SerialChannel::abandonOpen(std::int32_t channel) {
    const auto found = pending_.find(channel);
    if (found == pending_.end()) {
        fail(NoOpenChannel, 0);
        return;
    }
    OpenRequest* request = found->second.request;
    const LONG before = InterlockedCompareExchange(&request->state, OpenRequest::Abandoned, OpenRequest::Running);
    if (before == OpenRequest::Finished) {
        if (AutoCloseHandle::isValid(request->result)) CloseHandle(request->result);
        letGo(comDeviceName(request->name));
    } else {
        outstanding_.push_back(OutstandingOpen{request->name, std::move(found->second.worker)});
    }
    request->release();
    pending_.erase(found);
}

void Win32SerialChannel::registerChannel(std::int32_t channel, HANDLE handle, const std::wstring& name) {
    OpenChannel& open = channels_[channel];
    open.handle = AutoCloseHandle(handle);
    open.device = comDeviceName(name);
    failure_ = SerialFailure{};
    // Reading changes nothing on the device; what was there is put back when the scan lets go.
    open.priorState.DCBlength = sizeof(open.priorState);
    // Each is put back on its own: a driver that fails the DCB query still gets its time-outs back.
    open.priorStateKnown = GetCommState(handle, &open.priorState) != FALSE;
    open.priorTimeoutsKnown = GetCommTimeouts(handle, &open.priorTimeouts) != FALSE;
}

void Win32SerialChannel::setLine(std::int32_t channel, LineSetting setting, std::int32_t value) {
    OpenChannel* open = find(channel);
    if (open == nullptr) return;
    HANDLE handle = open->handle.get();

    if (setting == LineSetting::ReceiveQueueSize || setting == LineSetting::TransmitQueueSize) {
        COMMPROP properties = {};
        if (!GetCommProperties(handle, &properties)) {
            fail(SettingFailed, GetLastError());
            return;
        }
        const DWORD size = static_cast<DWORD>(value);
        const bool receive = setting == LineSetting::ReceiveQueueSize;
        if (!SetupComm(handle, receive ? size : properties.dwCurrentRxQueue,
                       receive ? properties.dwCurrentTxQueue : size)) {
            fail(SettingFailed, GetLastError());
        }
        return;
    }

    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handle, &dcb)) {
        fail(SettingFailed, GetLastError());
        return;
    }
    switch (setting) {
    case LineSetting::BaudRate:
        dcb.BaudRate = static_cast<DWORD>(value);
        break;
    case LineSetting::DataBits:
        dcb.ByteSize = static_cast<BYTE>(value);
        dcb.StopBits = ONESTOPBIT;
        dcb.fParity = FALSE;
        dcb.Parity = NOPARITY;
        break;
    case LineSetting::ParityCheck:
        dcb.fParity = value != 0;
        break;
    case LineSetting::RtsControl:
        dcb.fRtsControl = value != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        open->rtsControl = dcb.fRtsControl;
        break;
    case LineSetting::CtsOutputFlow:
        dcb.fOutxCtsFlow = value != 0;
        break;
    case LineSetting::DtrControl:
        dcb.fDtrControl = value != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        open->dtrControl = dcb.fDtrControl;
        break;
    case LineSetting::DsrOutputFlow:
        dcb.fOutxDsrFlow = value != 0;
        break;
    default:
        return;
    }
    if (!SetCommState(handle, &dcb)) fail(SettingFailed, GetLastError());
}

void Win32SerialChannel::defineLineState(std::int32_t channel) {
    OpenChannel* open = find(channel);
    if (open == nullptr) return;
    HANDLE handle = open->handle.get();
    // Some USB and virtual drivers fail a query GetCommState makes; the line state is then left as
    // it is, but the time-outs below are set all the same, or a write could block the window for
    // as long as the driver likes.
    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    if (GetCommState(handle, &dcb)) {
        takeLine(*open, dcb);
    } else {
        fail(SettingFailed, GetLastError());
    }
    setTimeouts(*open);
}

void Win32SerialChannel::takeLine(OpenChannel& open, DCB dcb) {
    HANDLE handle = open.handle.get();
    // A driver keeps whatever the previous program left: any of these would drop, replace or
    // hold back bytes of the image, or stall every transfer after one line error.
    // GetCommState reports DTR and RTS control from the line state on some drivers (and on Wine's
    // pseudo-terminals), so carry over what setLine chose rather than what was read.
    if (open.dtrControl != kControlNotSet) dcb.fDtrControl = open.dtrControl;
    if (open.rtsControl != kControlNotSet) dcb.fRtsControl = open.rtsControl;
    dcb.fBinary = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fAbortOnError = FALSE;
    // With fInX off this never applies; TRUE means a full receive queue can never stop our sending.
    dcb.fTXContinueOnXoff = TRUE;
    dcb.XonLim = kXonLimitInBytes;
    dcb.XoffLim = kXoffLimitInBytes;
    dcb.XonChar = static_cast<char>(kXonChar);
    dcb.XoffChar = static_cast<char>(kXoffChar);
    // Unused with fErrorChar off and no EV_RXFLAG wait; zero so no byte is ever special.
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    if (!SetCommState(handle, &dcb)) fail(SettingFailed, GetLastError());
    DCB held = {};
    held.DCBlength = sizeof(held);
    if (GetCommState(handle, &held)) {
        open.baudRate = held.BaudRate;
        open.bitsPerByte = bitsOnTheWirePerByte(held);
    }
}

void Win32SerialChannel::setTimeouts(OpenChannel& open) {
    // Reads return at once with what is waiting; a command byte's write is bounded from the start.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    // Until the line is read back, the bound is the one for 57,600 baud 8N1.
    timeouts.WriteTotalTimeoutConstant = writeTimeoutFor(1, open.baudRate, open.bitsPerByte);
    open.timeoutsChanged = true;
    if (SetCommTimeouts(open.handle.get(), &timeouts)) {
        open.writeBoundInMs = timeouts.WriteTotalTimeoutConstant;
    } else {
        fail(SettingFailed, GetLastError());
    }
}

bool Win32SerialChannel::setWriteBound(OpenChannel& open, DWORD bytes) {
    const DWORD bound = writeTimeoutFor(bytes, open.baudRate, open.bitsPerByte);
    if (open.writeBoundInMs == 0 || open.writeBoundInMs == bound) return true;
    // The multiplier is in whole milliseconds per byte, nearly six times a byte's wire time at 57,600
    // baud; a per-write constant keeps the bound to the one computed for the line's own length.
    COMMTIMEOUTS timeouts = {};
    if (!GetCommTimeouts(open.handle.get(), &timeouts)) return false;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = bound;
    if (!SetCommTimeouts(open.handle.get(), &timeouts)) return false;
    open.writeBoundInMs = bound;
    return true;
}

void Win32SerialChannel::restoreLineState(std::int32_t channel) {
    OpenChannel* open = find(channel);
    if (open == nullptr) return;
    if (open->priorStateKnown) restoreState(*open);
    if (!restoreTimeouts(*open)) fail(SettingFailed, GetLastError());
}

void Win32SerialChannel::restoreState(OpenChannel& open) {
    // Baud rate, format, flow control and the special characters go back; DTR and RTS stay low
    // until the close. The driver's earlier DTR/RTS control would raise them for the moment
    // before it, an edge on the other device's modem lines that resets some boards.
    DCB restored = open.priorState;
    if (open.dtrControl != kControlNotSet) restored.fDtrControl = open.dtrControl;
    if (open.rtsControl != kControlNotSet) restored.fRtsControl = open.rtsControl;
    if (!SetCommState(open.handle.get(), &restored)) fail(SettingFailed, GetLastError());
}

bool Win32SerialChannel::restoreTimeouts(OpenChannel& open) {
    if (!open.priorTimeoutsKnown || !open.timeoutsChanged) return true;
    open.timeoutsChanged = false;
    // A write after this keeps the driver's own time-outs rather than bring ours back.
    open.writeBoundInMs = 0;
    return SetCommTimeouts(open.handle.get(), &open.priorTimeouts) != FALSE;
}

std::int32_t Win32SerialChannel::queuedInDriver(OpenChannel& open) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(open.handle.get(), &errors, &status)) {
        fail(QueryFailed, GetLastError());
        return -1;
    }
    if ((errors & kLineErrorFlags) != 0) {
        fail(LineError, 0);
        return -1;
    }
    return static_cast<std::int32_t>(std::min<DWORD>(status.cbInQue, std::numeric_limits<std::int32_t>::max() / 2));
}

std::int32_t Win32SerialChannel::bytesWaiting(std::int32_t channel) {
    // Asked on every tick of the upload: a port given up while scanning is let go soon after
    // its worker returns, even when no other port is opened after it.
    forgetFinishedOutstanding();
    OpenChannel* open = find(channel);
    if (open == nullptr) return 0;
    const std::int32_t queued = queuedInDriver(*open);
    if (queued < 0) return 0;
    return queued + static_cast<std::int32_t>(open->received.size());
}

Text Win32SerialChannel::readBytes(std::int32_t channel, std::int32_t count) {
    OpenChannel* open = find(channel);
    if (open == nullptr || count <= 0) return Text();
    const std::size_t wanted = static_cast<std::size_t>(count);
    char chunk[kReadChunkInBytes];
    while (open->received.size() < wanted) {
        DWORD errors = 0;
        COMSTAT status = {};
        if (!ClearCommError(open->handle.get(), &errors, &status) || status.cbInQue == 0) break;
        // Never ask for more than the driver holds, whatever time-outs the port has.
        const DWORD ask = std::min<DWORD>(status.cbInQue, kReadChunkInBytes);
        DWORD got = 0;
        if (!ReadFile(open->handle.get(), chunk, ask, &got, nullptr)) {
            fail(ReadFailed, GetLastError());
            return Text();
        }
        if (got == 0) break;
        open->received.append(chunk, got);
    }
    const std::size_t handed = std::min(wanted, open->received.size());
    Text result = open->received.substr(0, handed);
    open->received.erase(0, handed);
    return result;
}

void Win32SerialChannel::writeBytes(std::int32_t channel, const Text& bytes) {
    OpenChannel* open = find(channel);
    if (open == nullptr) return;
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(bytes.size());
    // A failed change of the bound leaves the one set before, which still ends a stalled write.
    setWriteBound(*open, length);
    if (!WriteFile(open->handle.get(), bytes.data(), length, &written, nullptr)) {
        fail(WriteFailed, GetLastError());
    } else if (written != length) {
        // A write that ran out of time returns success with fewer bytes: no Windows error.
        fail(WriteFailed, 0);
    }
}

void Win32SerialChannel::closePort(std::int32_t channel) {
    OpenChannel* open = find(channel);
    if (open == nullptr) return;
    // Time-outs a driver keeps per port would otherwise meet the next program that opens it.
    if (!restoreTimeouts(*open)) fail(SettingFailed, GetLastError());
    const std::wstring device = open->device;
    channels_.erase(channel);
    letGo(device);
}

void Win32SerialChannel::markFound(std::int32_t channel) {
    OpenChannel* open = find(channel);
    if (open == nullptr) return;
    claims_.markFound(open->device);
}

void Win32SerialChannel::fail(std::int32_t code, DWORD systemError) {
    error_ = code;
    failure_ = SerialFailure{code, serialErrorCategory(code, systemError), systemError};
}

SerialFailure Win32SerialChannel::lastFailure() const { return failure_; }

std::int32_t Win32SerialChannel::takeError() {
    const std::int32_t error = error_;
    error_ = 0;
    return error;
}

}  // namespace zorvak
