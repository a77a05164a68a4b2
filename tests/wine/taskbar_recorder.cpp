// A stand-in for the taskbar object that the Wine runs put in place of Wine's explorerframe.dll:
// it says every call the program makes on it with OutputDebugStringA, which Wine writes to its
// log in order with the program's other calls (Wine's own object logs only the first of each).
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>

namespace {

void say(const char* text) {
    char line[160];
    std::snprintf(line, sizeof line, "zorvak-taskbar %s", text);
    OutputDebugStringA(line);
}

class RecordingTaskbar final : public ITaskbarList3 {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ITaskbarList || iid == IID_ITaskbarList2 || iid == IID_ITaskbarList3) {
            *object = static_cast<ITaskbarList3*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            say("Release");
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE HrInit() override { return note("HrInit"); }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return note("AddTab"); }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return note("DeleteTab"); }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return note("ActivateTab"); }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return note("SetActiveAlt"); }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return note("MarkFullscreenWindow"); }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG completed, ULONGLONG total) override {
        char text[80];
        std::snprintf(text, sizeof text, "SetProgressValue %llu/%llu", completed, total);
        return note(text);
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG flags) override {
        char text[80];
        std::snprintf(text, sizeof text, "SetProgressState %d", static_cast<int>(flags));
        return note(text);
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return note("RegisterTab"); }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return note("UnregisterTab"); }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return note("SetTabOrder"); }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return note("SetTabActive"); }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return note("ThumbBar"); }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return note("ThumbBar"); }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return note("ThumbBar"); }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return note("SetOverlayIcon"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return note("SetThumbnailTooltip"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return note("SetThumbnailClip"); }

private:
    HRESULT note(const char* call) {
        say(call);
        return S_OK;
    }

    ULONG references_ = 1;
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
        auto* taskbar = new RecordingTaskbar;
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
