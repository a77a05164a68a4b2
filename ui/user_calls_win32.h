// Calls of user32 that older Windows lack, looked up at run time so that the program still starts
// there.
#pragma once

#include <windows.h>

namespace zorvak {

// The call named, or null where this Windows lacks it.
template <typename Function>
Function* userCall(Function* /*declared*/, const char* name) {
    HMODULE user = GetModuleHandleW(L"user32.dll");
    FARPROC found = user != nullptr ? GetProcAddress(user, name) : nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(found));
}

}  // namespace zorvak

#define ZORVAK_USER_CALL(name) ::zorvak::userCall(&name, #name)
