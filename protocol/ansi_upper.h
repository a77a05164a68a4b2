// Upper-casing of the handset's version reply, as the window system's ANSI code page does it.
#pragma once

#include "core/text.h"

namespace zorvak {

Text ansiUpper(const Text& text);

}  // namespace zorvak
