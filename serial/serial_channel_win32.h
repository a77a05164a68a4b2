// SerialChannel on the Windows serial communications API.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "core/handles_win32.h"
#include "serial/port_claim_win32.h"
#include "serial/serial_channel.h"

namespace zorvak {

class Win32SerialChannel : public SerialChannel {
public:
    Win32SerialChannel() = default;
    ~Win32SerialChannel() override;
    Win32SerialChannel(const Win32SerialChannel&) = delete;
    Win32SerialChannel& operator=(const Win32SerialChannel&) = delete;

    std::int32_t nextFreeChannel() override;
    void openPort(std::int32_t channel, const Text& portName) override;
    bool openPending(std::int32_t channel) override;
    void abandonOpen(std::int32_t channel) override;
    void setLine(std::int32_t channel, LineSetting setting, std::int32_t value) override;
    void defineLineState(std::int32_t channel) override;
    void restoreLineState(std::int32_t channel) override;
    std::int32_t bytesWaiting(std::int32_t channel) override;
    Text readBytes(std::int32_t channel, std::int32_t count) override;
    void writeBytes(std::int32_t channel, const Text& bytes) override;
    void closePort(std::int32_t channel) override;
    void markFound(std::int32_t channel) override;
    bool listPresentPorts(std::vector<Text>& names) override;
    std::int32_t takeError() override;
    SerialFailure lastFailure() const override;

private:
    static constexpr DWORD kControlNotSet = MAXDWORD;

    struct OpenChannel {
        AutoCloseHandle handle;
        // The COM port it is (empty: a name that is no COM port); claimed for it unless the claim
        // could not be taken.
        std::wstring device;
        Text received;  // taken from the driver, not yet handed out
        // What the port held before the open, put back by restoreLineState; each if it could be read.
        bool priorStateKnown = false;
        DCB priorState = {};
        bool priorTimeoutsKnown = false;
        COMMTIMEOUTS priorTimeouts = {};
        DWORD writeBoundInMs = 0;      // the write time-out now on the port; 0 = not ours to change
        bool timeoutsChanged = false;  // the port holds our time-outs, not its own
        // The line as the driver holds it after the settings (0 until known: 57,600 8N1 assumed).
        DWORD baudRate = 0;
        DWORD bitsPerByte = 0;
        // DTR and RTS control as setLine chose them (kControlNotSet until then).
        DWORD dtrControl = kControlNotSet;
        DWORD rtsControl = kControlNotSet;
    };
    struct PendingOpen {
        OpenRequest* request;
        AutoCloseHandle worker;
    };
    // An abandoned open whose worker has not returned yet: its port is not opened again until then.
    struct OutstandingOpen {
        std::wstring name;
        AutoCloseHandle worker;
    };

    OpenChannel* find(std::int32_t channel);
    void registerChannel(std::int32_t channel, HANDLE handle, const std::wstring& name);
    bool portBusy(const std::wstring& name);
    // Takes the port's claim for this window without waiting; false, with the error number set,
    // when another window holds it. True without a claim for a name that is no COM port, and for
    // a claim the system refuses for any reason but another window's.
    bool claim(const std::wstring& name);
    // Only once nothing of this window holds the port's handle any more.
    void letGo(const std::wstring& device) { claims_.letGo(device); }
    // The given-up opens whose workers have returned: their late handles are closed.
    void forgetFinishedOutstanding();
    // The rest of the line state on top of the DCB the driver reported; notes the rate it holds.
    void takeLine(OpenChannel& open, DCB dcb);
    // Reads that return at once and a write bound for one byte at the rate noted (57,600 8N1 until known).
    void setTimeouts(OpenChannel& open);
    bool setWriteBound(OpenChannel& open, DWORD bytes);
    // The DCB the port had before the open, DTR and RTS control kept as set.
    void restoreState(OpenChannel& open);
    // Puts back the time-outs the port had before ours, if it holds ours; false if that fails.
    bool restoreTimeouts(OpenChannel& open);
    // systemError: GetLastError (or a returned error code) of the call that failed; 0 when no
    // Windows call failed.
    void fail(std::int32_t code, DWORD systemError);
    // Bytes the driver holds, or -1 (error number set) when the query fails or flags a line error.
    std::int32_t queuedInDriver(OpenChannel& open);

    std::map<std::int32_t, OpenChannel> channels_;
    std::map<std::int32_t, PendingOpen> pending_;
    std::vector<OutstandingOpen> outstanding_;
    PortClaims claims_;
    std::int32_t lastChannel_ = 0;
    std::int32_t error_ = 0;
    SerialFailure failure_;
};

}  // namespace zorvak
