// A stand-in for the taskbar object that the Wine runs put in place of Wine's explorerframe.dll:
// it says every call the program makes on it with OutputDebugStringA, which Wine writes to its
// log in order with the program's other calls (Wine's own object logs only the first of each).
#include <windows.h>

#include <cstdio>

#include "tests/wine/recording_taskbar.h"

namespace {

void say(const char* text) {
    char line[160];
    std::snprintf(line, sizeof line, "zorvak-taskbar %s", text);
    OutputDebugStringA(line);
}

// Says every call in the log; the last Release takes the object with it.
class LoggingTaskbar final : public RecordingTaskbar {
protected:
    void record(HWND, const std::string& call) override { say(call.c_str()); }
    void released(ULONG left) override {
        if (left == 0) {
            say("Release");
            delete this;
        }
    }
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* taskbar = new LoggingTaskbar;
        const HRESULT result = taskbar->QueryInterface(iid, object);
        taskbar->Release();
        if (SUCCEEDED(result)) say("created");
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    *object = nullptr;
    if (clsid != CLSID_TaskbarList) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
