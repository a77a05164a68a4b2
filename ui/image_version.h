// The version text of the image the program carries; each program is built with its own.
#pragma once

namespace zorvak {

extern const char* const kImageVersion;
// The file version Windows shows for the program ("2.7.0.0"); empty where the build gives none.
extern const char* const kProgramFileVersion;

}  // namespace zorvak
