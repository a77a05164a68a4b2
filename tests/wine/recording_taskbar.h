// A taskbar object that writes down every call made on it, for the Wine tests of the upload's
// taskbar button: each user says where a call goes (a list in-process, the debug log from the
// stand-in DLL) and what the last Release does.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <string>

class RecordingTaskbar : public ITaskbarList3 {
public:
    virtual ~RecordingTaskbar() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ITaskbarList || iid == IID_ITaskbarList2 || iid == IID_ITaskbarList3) {
            *object = static_cast<ITaskbarList3*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        released(left);
        return left;
    }
    HRESULT STDMETHODCALLTYPE HrInit() override { return note(nullptr, "HrInit"); }
    HRESULT STDMETHODCALLTYPE AddTab(HWND window) override { return note(window, "AddTab"); }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND window) override { return note(window, "DeleteTab"); }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND window) override { return note(window, "ActivateTab"); }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND window) override { return note(window, "SetActiveAlt"); }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND window, WINBOOL) override {
        return note(window, "MarkFullscreenWindow");
    }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override {
        return note(window, "SetProgressValue " + std::to_string(completed) + "/" + std::to_string(total));
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flags) override {
        return note(window, "SetProgressState " + std::to_string(static_cast<int>(flags)));
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND window, HWND) override { return note(window, "RegisterTab"); }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND window) override { return note(window, "UnregisterTab"); }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND window, HWND) override { return note(window, "SetTabOrder"); }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND window, HWND, DWORD) override { return note(window, "SetTabActive"); }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND window, UINT, LPTHUMBBUTTON) override {
        return note(window, "ThumbBar");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND window, UINT, LPTHUMBBUTTON) override {
        return note(window, "ThumbBar");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND window, HIMAGELIST) override {
        return note(window, "ThumbBar");
    }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON, LPCWSTR) override {
        return note(window, "SetOverlayIcon");
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND window, LPCWSTR) override {
        return note(window, "SetThumbnailTooltip");
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND window, RECT*) override { return note(window, "SetThumbnailClip"); }

    ULONG references = 1;

protected:
    // Where a call goes; window is the button's window, or null for calls that name none.
    virtual void record(HWND window, const std::string& call) = 0;
    // After every Release, with the references left.
    virtual void released(ULONG left) = 0;

private:
    HRESULT note(HWND window, const std::string& call) {
        record(window, call);
        return S_OK;
    }
};
