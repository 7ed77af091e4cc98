#pragma once

#include "types.h"
#include "vi.h"

/** Pixel formats of a framebuffer. */
enum {
    PIXEL_FORMAT_RGBA_8888 = 1,
    PIXEL_FORMAT_RGBX_8888 = 2,
    PIXEL_FORMAT_RGB_888 = 3,
    PIXEL_FORMAT_RGB_565 = 4,
    PIXEL_FORMAT_BGRA_8888 = 5,
    PIXEL_FORMAT_RGBA_5551 = 6,
    PIXEL_FORMAT_RGBA_4444 = 7,
};

/** A remote object in the compositor; a window's is its buffer queue. */
typedef struct {
    bool created;
    bool initialized;
    s32 id;  ///< here: the simulated display's handle of the window
    size_t dummy;
    Service* relay;
} Binder;

/** Graphics memory: a framebuffer's buffers. */
typedef struct NvMap {
    u32 handle;  ///< here: the simulated display's handle of the framebuffer
} NvMap;

/** The buffer queue between a program and the compositor for one layer. */
typedef struct NWindow {
    u32 magic;
    Binder bq;
    u32 width;
    u32 height;
    u32 format;
    bool is_connected;
} NWindow;

/** A set of block-linear buffers attached to a window. */
typedef struct Framebuffer {
    NWindow* win;
    NvMap map;
    void* buf;          ///< the buffer handed out by the last framebufferBegin
    u32 stride;         ///< bytes per row
    u32 width_aligned;
    u32 height_aligned;
    u32 num_fbs;
    u32 fb_size;        ///< bytes of one buffer
    bool has_init;
} Framebuffer;

#ifdef __cplusplus
extern "C" {
#endif

Result nwindowCreateFromLayer(NWindow* nw, const ViLayer* layer);
void nwindowClose(NWindow* nw);

Result framebufferCreate(Framebuffer* fb, NWindow* win, u32 width, u32 height, u32 format, u32 num_fbs);
void framebufferClose(Framebuffer* fb);
/** Hands out the next free buffer for drawing. */
void* framebufferBegin(Framebuffer* fb, u32* out_stride);
/** Queues the buffer handed out by framebufferBegin for display. */
void framebufferEnd(Framebuffer* fb);

#ifdef __cplusplus
}
#endif
