/*
 * Declares the display service's interface. A display is opened by name into a ViDisplay, which
 * the vsync, z-order and layer-creating calls take; a ViLayer is what the scaling, depth, size and
 * position calls act on. viCreateManagedLayer gives back only a layer id, while viCreateLayer
 * takes a ViLayer.
 */
#pragma once

#include "types.h"
#include "kernel.h"
#include "sf.h"

typedef enum {
    ViServiceType_Default = -1,
    ViServiceType_Application = 0,
    ViServiceType_System = 1,
    ViServiceType_Manager = 2,
} ViServiceType;

typedef struct {
    /* 64 bytes in all, so a NUL-terminated name has at most 63 characters. */
    char data[0x40];
} ViDisplayName;

typedef struct {
    u64 display_id;
    ViDisplayName display_name;
    bool initialized;
} ViDisplay;

typedef struct {
    u64 layer_id;
    u32 igbp_binder_obj_id;
    /* One-bit fields: neither flag can have its address taken. */
    bool initialized : 1;
    bool stray_layer : 1;
} ViLayer;

typedef enum {
    ViLayerFlags_Default = BIT(0),
} ViLayerFlags;

typedef enum {
    ViScalingMode_None = 0x0,
    ViScalingMode_FitToLayer = 0x2,
    ViScalingMode_PreserveAspectRatio = 0x4,
    /* An alias of 0x2 and not a further mode, so a switch cannot have cases for both names. */
    ViScalingMode_Default = ViScalingMode_FitToLayer,
} ViScalingMode;

/** The output paths a layer can appear on. */
typedef enum {
    ViLayerStack_Default = 0,
    ViLayerStack_Lcd = 1,
    ViLayerStack_Screenshot = 2,
    ViLayerStack_Recording = 3,
    ViLayerStack_LastFrame = 4,
    ViLayerStack_Arbitrary = 5,
    ViLayerStack_ApplicationForDebug = 6,
    /* The values jump from 6 to 10, so do not index a dense table with them. */
    ViLayerStack_Null = 10,
} ViLayerStack;

#ifdef __cplusplus
extern "C" {
#endif

Result viInitialize(ViServiceType service_type);
void viExit(void);
Service* viGetSession_IManagerDisplayService(void);

Result viOpenDisplay(const char* display_name, ViDisplay* display);
Result viCloseDisplay(ViDisplay* display);
Result viGetDisplayVsyncEvent(ViDisplay* display, Event* event_out);
Result viGetZOrderCountMax(ViDisplay* display, s32* z);

Result viCreateManagedLayer(const ViDisplay* display, ViLayerFlags layer_flags, u64 aruid, u64* layer_id);
Result viCreateLayer(const ViDisplay* display, ViLayer* layer);
Result viCloseLayer(ViLayer* layer);
Result viDestroyManagedLayer(ViLayer* layer);
Result viSetLayerScalingMode(ViLayer* layer, ViScalingMode scaling_mode);
Result viSetLayerZ(ViLayer* layer, s32 z);
Result viSetLayerSize(ViLayer* layer, s32 width, s32 height);
Result viSetLayerPosition(ViLayer* layer, float x, float y);

#ifdef __cplusplus
}
#endif
