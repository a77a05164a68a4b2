// Loading the image text from the program's raw-data resource.
#include <windows.h>

#include "core/resource_ids.h"
#include "image/image_lines.h"

namespace zorvak {

Text loadFirmwareText() {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(ZORVAK_IMAGE_ID), RT_RCDATA);
    if (resource == nullptr) return Text();
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (loaded == nullptr) return Text();
    const void* bytes = LockResource(loaded);
    if (bytes == nullptr) return Text();
    const DWORD size = SizeofResource(nullptr, resource);
    return Text(static_cast<const char*>(bytes), size);
}

}  // namespace zorvak
