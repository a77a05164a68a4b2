// Owners for the Win32 handles the program holds: each frees its handle exactly once, with the
// call that handle needs, and treats both null and INVALID_HANDLE_VALUE as "nothing held".
#pragma once

#include <windows.h>

#include <utility>

namespace zorvak {

template <typename Handle, typename Release>
class AutoHandle {
public:
    explicit AutoHandle(Handle handle = nullptr) : handle_(handle) {}
    ~AutoHandle() { reset(); }
    AutoHandle(const AutoHandle&) = delete;
    AutoHandle& operator=(const AutoHandle&) = delete;
    AutoHandle(AutoHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    AutoHandle& operator=(AutoHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }

    static bool isValid(Handle handle) {
        return handle != nullptr && reinterpret_cast<HANDLE>(handle) != INVALID_HANDLE_VALUE;
    }
    Handle get() const { return handle_; }
    bool valid() const { return isValid(handle_); }
    void reset(Handle handle = nullptr) {
        if (isValid(handle_)) Release()(handle_);
        handle_ = handle;
    }
    // Lets the handle live on unowned, to the end of the process.
    Handle detach() { return std::exchange(handle_, nullptr); }

private:
    Handle handle_;
};

struct CloseKernelHandle {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct DeleteGdiObject {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct CloseRegistryKey {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
// A mutex is owned by the thread that took it, not by the handle: closing the handle alone would
// leave it owned until that thread ends, so it is released first, on the thread that took it.
struct ReleaseAndCloseMutex {
    void operator()(HANDLE mutex) const {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
};
struct DestroyIconHandle {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct DeleteDeviceContext {
    void operator()(HDC context) const { DeleteDC(context); }
};

// A kernel object: the port's file handle, an event, a thread.
using AutoCloseHandle = AutoHandle<HANDLE, CloseKernelHandle>;
// A named mutex this thread owns: released, then closed.
using AutoOwnedMutex = AutoHandle<HANDLE, ReleaseAndCloseMutex>;
using AutoFont = AutoHandle<HFONT, DeleteGdiObject>;
using AutoBitmap = AutoHandle<HBITMAP, DeleteGdiObject>;
// A key the program opened itself; the predefined roots (HKEY_LOCAL_MACHINE) are never closed.
using AutoRegistryKey = AutoHandle<HKEY, CloseRegistryKey>;
// Icons loaded with LoadImageW without LR_SHARED belong to the program and need DestroyIcon.
using AutoIcon = AutoHandle<HICON, DestroyIconHandle>;
// A memory device context the program made (CreateCompatibleDC).
using AutoMemoryDc = AutoHandle<HDC, DeleteDeviceContext>;

// The screen's device context, released as soon as the caller has read what it needs.
class ScreenDc {
public:
    ScreenDc() : context_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (context_ != nullptr) ReleaseDC(nullptr, context_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return context_; }

private:
    HDC context_;
};

}  // namespace zorvak
