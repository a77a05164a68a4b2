// Upper-casing with the window system's ANSI code page (CharUpperBuffA).
#include <windows.h>

#include <limits>

#include "protocol/ansi_upper.h"

namespace zorvak {

Text ansiUpper(const Text& text) {
    Text upper = text;
    if (!upper.empty() && upper.size() <= std::numeric_limits<DWORD>::max()) {
        CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
    }
    return upper;
}

}  // namespace zorvak
