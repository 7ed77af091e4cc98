#pragma once

#include "types.h"
#include "vi.h"

/** Pixel formats of a framebuffer. */
typedef enum {
    PIXEL_FORMAT_RGBA_8888 = 1,
    PIXEL_FORMAT_RGBX_8888 = 2,
    PIXEL_FORMAT_RGB_888 = 3,
    PIXEL_FORMAT_RGB_565 = 4,
    PIXEL_FORMAT_BGRA_8888 = 5,
    PIXEL_FORMAT_RGBA_5551 = 6,
    PIXEL_FORMAT_RGBA_4444 = 7,
} PixelFormat;

/** The buffer queue between a program and the compositor for one layer. */
typedef struct NWindow {
    u32 magic;
    Handle handle;
    u64 layer_id;
    u32 width;
    u32 height;
    u32 format;
    bool is_connected;
} NWindow;

/** A set of block-linear buffers attached to a window. */
typedef struct Framebuffer {
    NWindow* win;
    Handle handle;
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
