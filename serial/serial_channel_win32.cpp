// SerialChannel on the Windows serial communications API: synchronous handles, one DCB
// read-modify-write per setting, and reads that never ask for more than the driver holds.
#include "serial/serial_channel_win32.h"

#include <algorithm>
#include <limits>
#include <string>

namespace zorvak {
namespace {

// Non-zero serial error numbers; callers only ever test for zero.
enum SerialError : std::int32_t {
    NoOpenChannel = 1,
    OpenFailed,
    SettingFailed,
    QueryFailed,
    LineError,
    ReadFailed,
    WriteFailed,
};

constexpr DWORD kLineErrorFlags = CE_RXOVER | CE_OVERRUN | CE_FRAME | CE_TXFULL | CE_IOE;
constexpr DWORD kReadChunkInBytes = 512;

std::wstring widenPortName(const Text& name) {
    // Port names are plain ASCII; byte-for-byte widening is exact.
    return std::wstring(name.begin(), name.end());
}

}  // namespace

Win32SerialChannel::OpenChannel* Win32SerialChannel::find(std::int32_t channel) {
    const auto found = channels_.find(channel);
    if (found == channels_.end()) {
        fail(NoOpenChannel);
        return nullptr;
    }
    return &found->second;
}

std::int32_t Win32SerialChannel::nextFreeChannel() {
    do {
        lastChannel_ = lastChannel_ == std::numeric_limits<std::int32_t>::max() ? 1 : lastChannel_ + 1;
    } while (channels_.count(lastChannel_) != 0);
    return lastChannel_;
}

void Win32SerialChannel::openPort(std::int32_t channel, const Text& portName) {
    if (channel <= 0 || channels_.count(channel) != 0) {
        fail(OpenFailed);
        return;
    }
    SECURITY_ATTRIBUTES security = {};
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = TRUE;
    HANDLE handle = CreateFileW(widenPortName(portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, &security,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!AutoCloseHandle::isValid(handle)) {
        fail(OpenFailed);
        return;
    }
    channels_[channel].handle = AutoCloseHandle(handle);
}

void Win32SerialChannel::setLine(std::int32_t channel, LineSetting setting, std::int32_t value) {
    OpenChannel* open = find(channel);
    if (open == nullptr) return;
    HANDLE handle = open->handle.get();

    if (setting == LineSetting::ReceiveQueueSize || setting == LineSetting::TransmitQueueSize) {
        COMMPROP properties = {};
        if (!GetCommProperties(handle, &properties)) {
            fail(SettingFailed);
            return;
        }
        const DWORD size = static_cast<DWORD>(value);
        const bool receive = setting == LineSetting::ReceiveQueueSize;
        if (!SetupComm(handle, receive ? size : properties.dwCurrentRxQueue,
                       receive ? properties.dwCurrentTxQueue : size)) {
            fail(SettingFailed);
        }
        return;
    }

    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handle, &dcb)) {
        fail(SettingFailed);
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
        break;
    case LineSetting::CtsOutputFlow:
        dcb.fOutxCtsFlow = value != 0;
        break;
    case LineSetting::DtrControl:
        dcb.fDtrControl = value != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        break;
    case LineSetting::DsrOutputFlow:
        dcb.fOutxDsrFlow = value != 0;
        break;
    default:
        return;
    }
    if (!SetCommState(handle, &dcb)) fail(SettingFailed);
}

std::int32_t Win32SerialChannel::queuedInDriver(OpenChannel& open) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(open.handle.get(), &errors, &status)) {
        fail(QueryFailed);
        return -1;
    }
    if ((errors & kLineErrorFlags) != 0) {
        fail(LineError);
        return -1;
    }
    return static_cast<std::int32_t>(std::min<DWORD>(status.cbInQue, std::numeric_limits<std::int32_t>::max() / 2));
}

std::int32_t Win32SerialChannel::bytesWaiting(std::int32_t channel) {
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
        // Never ask for more than the driver holds: without time-outs ReadFile would wait.
        const DWORD ask = std::min<DWORD>(status.cbInQue, kReadChunkInBytes);
        DWORD got = 0;
        if (!ReadFile(open->handle.get(), chunk, ask, &got, nullptr)) {
            fail(ReadFailed);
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
    if (!WriteFile(open->handle.get(), bytes.data(), length, &written, nullptr) || written != length) {
        fail(WriteFailed);
    }
}

void Win32SerialChannel::closePort(std::int32_t channel) {
    if (find(channel) == nullptr) return;
    channels_.erase(channel);
}

std::int32_t Win32SerialChannel::takeError() {
    const std::int32_t error = error_;
    error_ = 0;
    return error;
}

}  // namespace zorvak
