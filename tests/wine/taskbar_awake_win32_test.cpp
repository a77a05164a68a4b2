// What the dialog layer asks of Windows for the upload, checked in-process: the
// SetThreadExecutionState flags and the taskbar button's calls, recorded through the import
// table. CoCreateInstance is hooked to refuse the taskbar object, to hand out a recording one, or
// to pass through to Wine's own; CoUninitialize is counted. Prints every failed check and exits with the number of
// failures.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/wine/recording_taskbar.h"
#include "tests/wine/win32_check.h"
#include "ui/main_dialog_win32.h"

// The import table slots the layer's calls go through (mingw-w64 names them so).
extern "C" decltype(&SetThreadExecutionState) __imp_SetThreadExecutionState;
extern "C" decltype(&CoCreateInstance) __imp_CoCreateInstance;
extern "C" decltype(&CoUninitialize) __imp_CoUninitialize;

namespace {

decltype(&SetThreadExecutionState) realSetThreadExecutionState = nullptr;
decltype(&CoCreateInstance) realCoCreateInstance = nullptr;
decltype(&CoUninitialize) realCoUninitialize = nullptr;
// How often the layer ended COM on its thread.
int comEnds = 0;
std::vector<EXECUTION_STATE> executionStates;
std::vector<std::string> taskbarCalls;
enum class Offer { Nothing, Recorder, Wine } offer = Offer::Nothing;
int creations = 0;
HRESULT wineCreation = E_FAIL;

template <typename Function>
void replaceSlot(Function* slot, Function replacement) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old);
    *slot = replacement;
    VirtualProtect(slot, sizeof(*slot), old, &old);
}

// Keeps every call in taskbarCalls, each Release as well; it lives as long as the test.
class ListedTaskbar final : public RecordingTaskbar {
public:
    HWND expectedWindow = nullptr;

protected:
    void record(HWND window, const std::string& call) override {
        // HrInit names no window; every other call must name the dialog's.
        if (call != "HrInit") CHECK(window == expectedWindow);
        taskbarCalls.push_back(call);
    }
    void released(ULONG) override { taskbarCalls.push_back("Release"); }
};

ListedTaskbar recorder;

EXECUTION_STATE WINAPI recordSetThreadExecutionState(EXECUTION_STATE flags) {
    executionStates.push_back(flags);
    return realSetThreadExecutionState(flags);
}

void WINAPI countCoUninitialize() {
    ++comEnds;
    realCoUninitialize();
}

HRESULT WINAPI offerTaskbar(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
    ++creations;
    CHECK(clsid == CLSID_TaskbarList);
    CHECK(outer == nullptr);
    CHECK_EQ(context, CLSCTX_INPROC_SERVER);
    CHECK(iid == IID_ITaskbarList3);
    *object = nullptr;
    switch (offer) {
    case Offer::Recorder:
        recorder.AddRef();
        *object = static_cast<ITaskbarList3*>(&recorder);
        return S_OK;
    case Offer::Wine:
        wineCreation = realCoCreateInstance(clsid, outer, context, iid, object);
        return wineCreation;
    case Offer::Nothing:
    default:
        return REGDB_E_CLASSNOTREG;
    }
}

// Each step: what the layer is told, and the calls the button must then get.
struct Step {
    zorvak::TaskbarProgress state;
    std::int32_t completed, total;
    std::vector<std::string> calls;
};

void expectCalls(const std::vector<std::string>& wanted, int line) {
    if (taskbarCalls != wanted) {
        std::printf("%s:%d: taskbar calls:", __FILE__, line);
        for (const auto& call : taskbarCalls) std::printf(" [%s]", call.c_str());
        std::printf(", wanted:");
        for (const auto& call : wanted) std::printf(" [%s]", call.c_str());
        std::printf("\n");
        ++checkFailures();
    }
    taskbarCalls.clear();
}

HWND newDialog(zorvak::Win32MainDialog& layer) {
    return static_cast<HWND>(layer.createDialog("taskbar test", 0, 0, 200, 100, zorvak::kDialogStyle, 0));
}

}  // namespace

int wmain() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    realSetThreadExecutionState = __imp_SetThreadExecutionState;
    realCoCreateInstance = __imp_CoCreateInstance;
    replaceSlot(&__imp_SetThreadExecutionState, &recordSetThreadExecutionState);
    replaceSlot(&__imp_CoCreateInstance, &offerTaskbar);
    realCoUninitialize = __imp_CoUninitialize;
    replaceSlot(&__imp_CoUninitialize, &countCoUninitialize);
    const UINT buttonCreated = RegisterWindowMessageW(L"TaskbarButtonCreated");
    CHECK(buttonCreated != 0);

    {
        zorvak::Win32MainDialog layer(GetModuleHandleW(nullptr));
        HWND dialog = newDialog(layer);
        CHECK(dialog != nullptr);
        recorder.expectedWindow = dialog;

        // Keeping awake: system and display, continuously, then back to the user's settings.
        layer.keepAwake(true);
        layer.keepAwake(false);
        CHECK_EQ(executionStates.size(), 2);
        if (executionStates.size() == 2) {
            CHECK_EQ(executionStates[0], ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
            CHECK_EQ(executionStates[1], ES_CONTINUOUS);
        }

        // Before the button exists nothing is asked for, COM included.
        layer.setTaskbarProgress(dialog, zorvak::TaskbarProgress::Normal, 1, 5);
        CHECK_EQ(creations, 0);
        expectCalls({}, __LINE__);

        // A Windows without the taskbar object: asked once per button, and nothing else happens.
        offer = Offer::Nothing;
        SendMessageW(dialog, buttonCreated, 0, 0);
        CHECK_EQ(creations, 1);
        layer.setTaskbarProgress(dialog, zorvak::TaskbarProgress::Normal, 2, 5);
        layer.setTaskbarProgress(dialog, zorvak::TaskbarProgress::Error, 2, 5);
        layer.setTaskbarProgress(dialog, zorvak::TaskbarProgress::Normal, 1, 5);
        expectCalls({}, __LINE__);

        // The object comes with the next button: it is set up and shown the last progress.
        offer = Offer::Recorder;
        SendMessageW(dialog, buttonCreated, 0, 0);
        CHECK_EQ(creations, 2);
        expectCalls({"HrInit", "SetProgressValue 1/5", "SetProgressState 2"}, __LINE__);

        const Step steps[] = {
            {zorvak::TaskbarProgress::Normal, 1, 5, {}},  // unchanged: not repeated
            {zorvak::TaskbarProgress::Normal, 2, 5, {"SetProgressValue 2/5"}},
            {zorvak::TaskbarProgress::Paused, 2, 5, {"SetProgressState 8"}},
            {zorvak::TaskbarProgress::Error, 2, 5, {"SetProgressState 4"}},
            {zorvak::TaskbarProgress::Normal, 3, 5, {"SetProgressValue 3/5", "SetProgressState 2"}},
            {zorvak::TaskbarProgress::None, 5, 5, {"SetProgressState 0"}},
            {zorvak::TaskbarProgress::None, 5, 5, {}},
            {zorvak::TaskbarProgress::Normal, 0, 0, {"SetProgressState 2"}},  // no value for an empty total
            {zorvak::TaskbarProgress::Normal, 0, 7, {"SetProgressValue 0/7"}},
        };
        for (const Step& step : steps) {
            layer.setTaskbarProgress(dialog, step.state, step.completed, step.total);
            expectCalls(step.calls, __LINE__);
        }

        // Explorer restarted: the object of the old taskbar is let go and a new one made for the
        // new, empty button, which is shown the progress again. COM stays started throughout.
        SendMessageW(dialog, buttonCreated, 0, 0);
        CHECK_EQ(creations, 3);
        expectCalls({"Release", "HrInit", "SetProgressValue 0/7", "SetProgressState 2"}, __LINE__);
        CHECK_EQ(recorder.references, 2);
        CHECK_EQ(comEnds, 0);

        // The object goes with the window, and COM with it.
        DestroyWindow(dialog);
        expectCalls({"Release"}, __LINE__);
        CHECK_EQ(recorder.references, 1);
        CHECK_EQ(comEnds, 1);
        const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CHECK_EQ(again, S_OK);  // S_FALSE would mean the layer left COM started
        if (SUCCEEDED(again)) CoUninitialize();
        layer.setTaskbarProgress(dialog, zorvak::TaskbarProgress::Normal, 4, 7);
        expectCalls({}, __LINE__);
    }

    {  // Wine's own taskbar object: made for the button, used and let go with the window.
        zorvak::Win32MainDialog layer(GetModuleHandleW(nullptr));
        HWND dialog = newDialog(layer);
        const int creationsBefore = creations;
        const int comEndsBefore = comEnds;
        offer = Offer::Wine;
        SendMessageW(dialog, buttonCreated, 0, 0);
        CHECK_EQ(creations, creationsBefore + 1);
        CHECK_EQ(wineCreation, S_OK);
        layer.setTaskbarProgress(dialog, zorvak::TaskbarProgress::Normal, 1, 5);
        layer.setTaskbarProgress(dialog, zorvak::TaskbarProgress::Paused, 1, 5);
        layer.setTaskbarProgress(dialog, zorvak::TaskbarProgress::None, 1, 5);
        DestroyWindow(dialog);
        CHECK(!IsWindow(dialog));
        CHECK_EQ(comEnds, comEndsBefore + 1);
    }

    std::printf("%d failures\n", checkFailures());
    return checkFailures();
}
