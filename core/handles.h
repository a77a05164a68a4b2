// Opaque window-system handles the portable code passes around without looking inside.
#pragma once

namespace zorvak {

using WindowHandle = void*;
using FontHandle = void*;

}  // namespace zorvak
