#pragma once

#include "types.h"

typedef enum {
    PlServiceType_User = 0,
    PlServiceType_System = 1,
} PlServiceType;

typedef enum {
    PlSharedFontType_Standard = 0,
    PlSharedFontType_ChineseSimplified = 1,
    PlSharedFontType_ExtChineseSimplified = 2,
    PlSharedFontType_ChineseTraditional = 3,
    PlSharedFontType_KO = 4,
    PlSharedFontType_NintendoExt = 5,
    PlSharedFontType_Total,
} PlSharedFontType;

/** A shared font: its file lies at @c address, mapped for the life of the process. */
typedef struct {
    u32 type;
    u32 offset;
    u32 size;
    void* address;
} PlFontData;

#ifdef __cplusplus
extern "C" {
#endif

Result plInitialize(PlServiceType service_type);
void plExit(void);
Result plGetSharedFontByType(PlFontData* font, PlSharedFontType shared_font_type);

#ifdef __cplusplus
}
#endif
