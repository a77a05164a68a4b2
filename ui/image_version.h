// The version text of the image the program carries; each program is built with its own.
#pragma once

namespace zorvak {

extern const char* const kImageVersion;

}  // namespace zorvak
