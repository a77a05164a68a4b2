// The census of devices on Windows: SetupAPI's walk of the present devices and each one's problem
// code, on a worker thread of its own.
#include "serial/device_census_win32.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <string>
#include <utility>

#include "core/handles_win32.h"

namespace zorvak {
namespace {

// The Ports class (GUID_DEVCLASS_PORTS), written here so that no GUID library is linked for it.
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// A device's list of ids is a few hundred bytes; a longer one is cut, which only loses ids that
// come after the bus and vendor ones.
constexpr DWORD kIdListInChars = 2048;

struct FreeModule {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModuleHandle = AutoHandle<HMODULE, FreeModule>;

// Neither DLL may come from anywhere but System32: CfgMgr32 is not one of Windows' known DLLs, and
// the program is often run from a Downloads folder that may hold a planted one. Windows 7 without
// KB2533623 does not know the search flag; there the full path does the same.
HMODULE loadFromSystem32(const wchar_t* name) {
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Function>
Function lookUp(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

using GetClassDevsFunction = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD);
using EnumDeviceInfoFunction = BOOL(WINAPI*)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
using GetRegistryPropertyFunction = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD, PDWORD);
using DestroyInfoListFunction = BOOL(WINAPI*)(HDEVINFO);
using GetDevNodeStatusFunction = CONFIGRET(WINAPI*)(PULONG, PULONG, DEVINST, ULONG);

// The ids of a REG_MULTI_SZ property, narrowed: ids are plain ASCII.
std::vector<Text> idsOf(GetRegistryPropertyFunction getProperty, HDEVINFO set, SP_DEVINFO_DATA& device,
                        DWORD property) {
    std::vector<Text> ids;
    wchar_t buffer[kIdListInChars + 2] = {};
    DWORD type = 0;
    if (!getProperty(set, &device, property, &type, reinterpret_cast<PBYTE>(buffer), kIdListInChars * sizeof(wchar_t),
                     nullptr) ||
        type != REG_MULTI_SZ) {
        return ids;
    }
    for (const wchar_t* id = buffer; *id != L'\0'; id += std::wcslen(id) + 1) {
        Text narrow;
        for (const wchar_t* c = id; *c != L'\0'; ++c) narrow += static_cast<char>(*c < 0x80 ? *c : L'?');
        ids.push_back(std::move(narrow));
    }
    return ids;
}

}  // namespace

CensusResult takeDeviceCensus() {
    CensusResult result;
    const ModuleHandle setupApi(loadFromSystem32(L"setupapi.dll"));
    const ModuleHandle configManager(loadFromSystem32(L"cfgmgr32.dll"));
    if (!setupApi.valid() || !configManager.valid()) return result;
    const auto getClassDevs = lookUp<GetClassDevsFunction>(setupApi.get(), "SetupDiGetClassDevsW");
    const auto enumDevice = lookUp<EnumDeviceInfoFunction>(setupApi.get(), "SetupDiEnumDeviceInfo");
    const auto getProperty = lookUp<GetRegistryPropertyFunction>(setupApi.get(), "SetupDiGetDeviceRegistryPropertyW");
    const auto destroyList = lookUp<DestroyInfoListFunction>(setupApi.get(), "SetupDiDestroyDeviceInfoList");
    const auto getStatus = lookUp<GetDevNodeStatusFunction>(configManager.get(), "CM_Get_DevNode_Status");
    if (!getClassDevs || !enumDevice || !getProperty || !destroyList || !getStatus) return result;

    const HDEVINFO set = getClassDevs(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) return result;
    std::vector<CensusDevice> devices;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    DWORD index = 0;
    for (; enumDevice(set, index, &device); ++index) {
        CensusDevice found;
        ULONG status = 0, problem = 0;
        if (getStatus(&status, &problem, device.DevInst, 0) == CR_SUCCESS && (status & DN_HAS_PROBLEM) != 0) {
            found.hasProblem = true;
            found.problemCode = problem;
        }
        // Only a device with a problem can count: the ids of the rest are not read at all.
        if (!found.hasProblem) continue;
        found.portsClass = IsEqualGUID(device.ClassGuid, kPortsClass) != FALSE;
        found.hardwareIds = idsOf(getProperty, set, device, SPDRP_HARDWAREID);
        found.compatibleIds = idsOf(getProperty, set, device, SPDRP_COMPATIBLEIDS);
        devices.push_back(std::move(found));
    }
    const bool walkedToTheEnd = GetLastError() == ERROR_NO_MORE_ITEMS;
    destroyList(set);
    result.complete = walkedToTheEnd;
    result.devicesWalked = static_cast<std::int32_t>(index);
    result.trouble = adapterTroubleAmong(devices);
    return result;
}

struct Win32DeviceCensus::Shared {
    SRWLOCK lock = SRWLOCK_INIT;
    AutoHandle<HANDLE, CloseKernelHandle> wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    bool stopping = false;
    bool fresh = false;
    CensusResult result;
    HWND window = nullptr;
    UINT doneMessage = 0;
};

namespace {

class Locked {
public:
    explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Locked() { ReleaseSRWLockExclusive(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SRWLOCK& lock_;
};

using Shared = Win32DeviceCensus::Shared;

bool stopping(Shared& shared) {
    Locked held(shared.lock);
    return shared.stopping;
}

DWORD WINAPI censusWorker(void* parameter) {
    // The worker's own reference: the data stays while it runs, whatever becomes of the census.
    const std::unique_ptr<std::shared_ptr<Shared>> owned(static_cast<std::shared_ptr<Shared>*>(parameter));
    Shared& shared = **owned;
    for (;;) {
        const CensusResult result = takeDeviceCensus();
        {
            Locked held(shared.lock);
            if (shared.stopping) return 0;
            shared.result = result;
            shared.fresh = true;
            // Posted under the lock: once stop has set stopping, no message follows.
            PostMessageW(shared.window, shared.doneMessage, 0, 0);
        }
        WaitForSingleObject(shared.wake.get(), INFINITE);
        // A burst of changes: each one restarts the quiet time, and the census follows the last.
        while (!stopping(shared) && WaitForSingleObject(shared.wake.get(), kCensusSettleInMs) == WAIT_OBJECT_0) {
        }
        if (stopping(shared)) return 0;
    }
}

}  // namespace

Win32DeviceCensus::Win32DeviceCensus() : shared_(std::make_shared<Shared>()) {}

Win32DeviceCensus::~Win32DeviceCensus() { stop(); }

void Win32DeviceCensus::start(WindowHandle window, std::uint32_t doneMessage) {
    if (worker_ != nullptr || !shared_->wake.valid()) return;
    {
        Locked held(shared_->lock);
        if (shared_->stopping) return;
        shared_->window = static_cast<HWND>(window);
        shared_->doneMessage = doneMessage;
    }
    auto* reference = new std::shared_ptr<Shared>(shared_);
    worker_ = CreateThread(nullptr, 0, censusWorker, reference, 0, nullptr);
    // No worker, no census: the search goes on without one.
    if (worker_ == nullptr) delete reference;
}

void Win32DeviceCensus::devicesChanged() {
    if (worker_ != nullptr) SetEvent(shared_->wake.get());
}

bool Win32DeviceCensus::takeResult(CensusResult& result) {
    Locked held(shared_->lock);
    if (!shared_->fresh) return false;
    shared_->fresh = false;
    result = shared_->result;
    return true;
}

void Win32DeviceCensus::stop() {
    {
        Locked held(shared_->lock);
        shared_->stopping = true;
    }
    if (worker_ == nullptr) return;
    SetEvent(shared_->wake.get());
    // A walk stuck in a driver is left to end with the process; it owns what it uses.
    WaitForSingleObject(worker_, kCensusStopWaitInMs);
    CloseHandle(worker_);
    worker_ = nullptr;
}

}  // namespace zorvak
