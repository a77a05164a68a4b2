// The ids of the program's resources, shared by resources/app.rc, the image's resource line the
// build writes, and the code that loads them. Plain macros, because the resource compiler reads
// this file too.
#ifndef ZORVAK_CORE_RESOURCE_IDS_H
#define ZORVAK_CORE_RESOURCE_IDS_H

#define ZORVAK_ICON_ID 201
#define ZORVAK_BITMAP_ID 202
#define ZORVAK_IMAGE_ID 203

// "#201": the name by which the dialog seam takes an integer resource.
#define ZORVAK_RESOURCE_TEXT(id) ZORVAK_RESOURCE_TEXT_OF(id)
#define ZORVAK_RESOURCE_TEXT_OF(id) "#" #id

#endif
