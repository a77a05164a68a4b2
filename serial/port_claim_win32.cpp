// The claim on a COM port, its found mark, and the open on a worker thread.
#include "serial/port_claim_win32.h"

#include "serial/serial_channel.h"

namespace zorvak {
namespace {

// One mutex per port, in the namespace every session of the PC shares, so that windows of other
// users and of other elevations see the claim too.
constexpr wchar_t kClaimPrefix[] = L"Global\\zorvak8-upgrade-";
// One event per port, made by the claim's holder once its handset has announced itself there: a
// window meeting the claim names its holder only then. Every window takes the claim of each port
// it listens to for a moment on each pass, and naming those would name windows with no handset.
constexpr wchar_t kFoundPrefix[] = L"Global\\zorvak8-upgrade-found-";

// Whether the claim's holder has found its handset on the port. An event made by a window of
// another user or elevation cannot be opened from here, and that refusal says it exists; a name
// held by an object of another kind is no mark of ours.
bool markedFound(const std::wstring& device) {
    const HANDLE found = OpenEventW(SYNCHRONIZE, FALSE, (kFoundPrefix + device).c_str());
    if (found != nullptr) {
        CloseHandle(found);
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

std::wstring comDeviceName(const std::wstring& name) {
    static const std::wstring kDevicePrefix = L"\\\\.\\";
    static const std::wstring kComPrefix = L"COM";
    const bool prefixed = name.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0;
    const std::wstring device = prefixed ? name.substr(kDevicePrefix.size()) : name;
    if (device.size() <= kComPrefix.size() || device.compare(0, kComPrefix.size(), kComPrefix) != 0) {
        return std::wstring();
    }
    const std::wstring digits = device.substr(kComPrefix.size());
    if (digits.find_first_not_of(L"0123456789") != std::wstring::npos) return std::wstring();
    if (!prefixed && (digits.size() != 1 || digits[0] == L'0')) return std::wstring();
    return device;
}

bool PortClaims::take(const std::wstring& device, std::int32_t& claimError, DWORD& systemError) {
    const std::wstring mutexName = kClaimPrefix + device;
    // Taken on the window's thread, which lives as long as the window: a mutex whose owning thread
    // ends is abandoned, so a claim taken on the worker that opens the port would end with it.
    AutoCloseHandle mutex(CreateMutexW(nullptr, FALSE, mutexName.c_str()));
    if (!mutex.valid()) {
        const DWORD error = GetLastError();
        // A claim made by a window of another user or elevation cannot even be opened from here.
        if (error == ERROR_ACCESS_DENIED) {
            claimError = markedFound(device) ? PortClaimedForOtherUser : PortListenedTo;
            systemError = error;
            return false;
        }
        // Anything else (ERROR_INVALID_HANDLE: the name is an object of another kind) would refuse
        // the claim on every pass for as long as that object lives; the port goes unclaimed rather
        // than never tried, and the system's refusal of a second open keeps a second holder off.
        return true;
    }
    const DWORD waited = WaitForSingleObject(mutex.get(), 0);
    if (waited == WAIT_TIMEOUT) {
        claimError = markedFound(device) ? PortClaimed : PortListenedTo;
        systemError = 0;
        return false;
    }
    // A mutex this window may not wait on is no claim it can take either: unclaimed, as above.
    if (waited == WAIT_FAILED) return true;
    // An abandoned claim's thread ended without letting go (the window killed, or crashed, or its
    // process ending): the port is taken as free. A late handle of that process may still hold it
    // for a moment, and the open then fails as for another program, for this pass only.
    claims_[device].mutex = AutoOwnedMutex(mutex.detach());
    return true;
}

void PortClaims::markFound(const std::wstring& device) {
    const auto held = claims_.find(device);
    if (held == claims_.end() || held->second.found.valid()) return;
    // Refused (the name is an object of another kind), the port stays unmarked: other windows
    // then pass it over in silence rather than name it.
    held->second.found = AutoCloseHandle(CreateEventW(nullptr, TRUE, FALSE, (kFoundPrefix + held->first).c_str()));
}

void PortClaims::keepUntilThreadEnds(const std::wstring& device) {
    const auto found = claims_.find(device);
    if (found != claims_.end()) found->second.mutex.detach();
}

DWORD WINAPI openOnWorker(void* parameter) {
    OpenRequest* request = static_cast<OpenRequest*>(parameter);
    SECURITY_ATTRIBUTES security = {};
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = TRUE;
    const HANDLE handle = CreateFileW(request->name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &security, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error number is the worker thread's own; the window's thread reads it from here.
    if (!AutoCloseHandle::isValid(handle)) request->systemError = GetLastError();
    request->result = handle;
    if (InterlockedCompareExchange(&request->state, OpenRequest::Finished, OpenRequest::Running) ==
        OpenRequest::Abandoned) {
        // The scan gave up on this port long ago; nobody else will ever close this handle.
        if (AutoCloseHandle::isValid(handle)) CloseHandle(handle);
    }
    request->release();
    return 0;
}

}  // namespace zorvak
