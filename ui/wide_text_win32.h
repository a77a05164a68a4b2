// Texts as the window system takes them: widened to UTF-16 with the system's ANSI code page.
#pragma once

#include <windows.h>

#include <string>

#include "core/text.h"

namespace zorvak {

inline std::wstring widenAnsi(const Text& text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

}  // namespace zorvak
