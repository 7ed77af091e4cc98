#pragma once

#include "types.h"

typedef enum {
    AppletType_None = -2,
    AppletType_Default = -1,
    AppletType_Application = 0,
    AppletType_SystemApplet = 1,
    AppletType_LibraryApplet = 2,
    AppletType_OverlayApplet = 3,
    AppletType_SystemApplication = 4,
} AppletType;

#define MAKEHOSVERSION(_major, _minor, _micro) \
    (((u32)(_major) << 16) | ((u32)(_minor) << 8) | (u32)(_micro))
#define HOSVER_MAJOR(_version) (((_version) >> 16) & 0xFF)
#define HOSVER_MINOR(_version) (((_version) >> 8) & 0xFF)
#define HOSVER_MICRO(_version) ((_version) & 0xFF)

#ifdef __cplusplus
extern "C" {
#endif

/** The running system version, as MAKEHOSVERSION. */
u32 hosversionGet(void);
/** Sets the version the library goes by; its start hook does, when the loader has not passed it. */
void hosversionSet(u32 version);
bool hosversionAtLeast(u8 major, u8 minor, u8 micro);

#ifdef __cplusplus
}
#endif
