// Compiled once per program, with the version of the image that program embeds.
#include "ui/image_version.h"

#ifndef ZORVAK_IMAGE_VERSION
#error "ZORVAK_IMAGE_VERSION names the version of the image the program carries"
#endif

namespace zorvak {

const char* const kImageVersion = ZORVAK_IMAGE_VERSION;
#ifdef ZORVAK_FILE_VERSION
const char* const kProgramFileVersion = ZORVAK_FILE_VERSION;
#else
const char* const kProgramFileVersion = "";
#endif

}  // namespace zorvak
