// Loading the image text from the program's raw-data resource.
#include <windows.h>

#include "image/image_lines.h"

namespace zorvak {
namespace {

constexpr WORD kFirmwareResourceId = 203;

}  // namespace

Text loadFirmwareText() {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(kFirmwareResourceId), MAKEINTRESOURCEA(10));
    if (resource == nullptr) return Text();
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (loaded == nullptr) return Text();
    const void* bytes = LockResource(loaded);
    if (bytes == nullptr) return Text();
    const DWORD size = SizeofResource(nullptr, resource);
    return Text(static_cast<const char*>(bytes), size);
}

}  // namespace zorvak
