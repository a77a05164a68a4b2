// The image text for builds without the window system, linked in from the same file the
// Windows build puts into its resource.
#include "image/image_lines.h"

#ifndef ZORVAK_IMAGE_PATH
#error "ZORVAK_IMAGE_PATH names the image file to embed"
#endif

asm(".section .rodata\n"
    ".global zorvakImageBegin\n"
    ".global zorvakImageEnd\n"
    "zorvakImageBegin:\n"
    ".incbin \"" ZORVAK_IMAGE_PATH
    "\"\n"
    "zorvakImageEnd:\n"
    ".previous\n");

extern "C" const char zorvakImageBegin[];
extern "C" const char zorvakImageEnd[];

namespace zorvak {

Text loadFirmwareText() { return Text(zorvakImageBegin, zorvakImageEnd); }

}  // namespace zorvak
