// Native windows and framebuffers on the simulated display.
#include <switch.h>

#include "call.hpp"
#include "nxhost/display.hpp"
#include "nxhost/results.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::format;

namespace {

// Marks an NWindow that nwindowCreateFromLayer has filled in. nwindowClose and framebufferCreate
// check it before they trust bq.id, and closing clears it.
constexpr u32 WindowMagic = 0x4E57494E;  // "NWIN"
// Asks a function whether the service is open, rather than looking up a fixed name. The question
// is put when failure() runs, not when this constant is made.
constexpr nxhost::ServiceRef Vi(nxhost::viServiceOpen);

nxhost::Display& display() { return Console::get().display(); }

}  // namespace

extern "C" {

// Makes a display window for the layer and stores its handle in nw. On failure nw is left as it
// was.
Result nwindowCreateFromLayer(NWindow* nw, const ViLayer* layer) {
    Call call("nwindowCreateFromLayer", Vi);
    Handle h = 0;
    const u64 layerId = layer != nullptr ? layer->layer_id : 0;
    // Captures h by reference, so the trace shows the handle the display gave, or 0 if the call
    // failed earlier.
    auto args = [&] { return format("layer=%lu, window=%u", layerId, h); };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (nw == nullptr || layer == nullptr || !layer->initialized) return call.done(PLATFORM_RESULT(BadInput), args);
    Result rc = display().createWindow(layerId, &h);
    if (R_SUCCEEDED(rc)) {
        *nw = NWindow{};
        nw->magic = WindowMagic;
        // The window's handle travels in bq.id; nwindowClose and framebufferCreate cast it back to
        // a Handle.
        nw->bq.id = s32(h);
        nw->is_connected = true;
    }
    return call.done(rc, args);
}

// Clearing the struct also clears the magic, so a second close of the same window only leaves a
// trace line.
void nwindowClose(NWindow* nw) {
    Call call("nwindowClose");
    const Handle h = nw != nullptr ? Handle(nw->bq.id) : 0;
    if (nw != nullptr && nw->magic == WindowMagic) {
        display().closeWindow(h);
        *nw = NWindow{};
    }
    call.doneVoid([&] { return format("window=%u", h); });
}

// The display picks the stride, aligned sizes and total size and returns them in layout. Both fb
// and win are written only on success.
Result framebufferCreate(Framebuffer* fb, NWindow* win, u32 width, u32 height, u32 format, u32 num_fbs) {
    Call call("framebufferCreate", Vi);
    Handle h = 0;
    nxhost::BufferLayout layout;
    auto args = [&] {
        // Qualified because the parameter named format hides the function of that name.
        return nxhost::format("window=%u, %ux%u, format=%u, buffers=%u, fb=%u, stride=%u, size=%u",
                              win != nullptr ? Handle(win->bq.id) : 0, width, height, format, num_fbs, h, layout.stride,
                              layout.size);
    };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (fb == nullptr || win == nullptr || win->magic != WindowMagic) return call.done(PLATFORM_RESULT(BadInput), args);
    Result rc = display().createFramebuffer(Handle(win->bq.id), width, height, format, num_fbs, &h, &layout);
    if (R_SUCCEEDED(rc)) {
        *fb = Framebuffer{};
        // A plain pointer: the framebuffer does not own its window.
        fb->win = win;
        fb->map.handle = h;
        fb->stride = layout.stride;
        fb->width_aligned = layout.widthAligned;
        fb->height_aligned = layout.heightAligned;
        fb->num_fbs = num_fbs;
        fb->fb_size = layout.size;
        fb->has_init = true;
        win->width = width;
        win->height = height;
        win->format = format;
    }
    return call.done(rc, args);
}

void framebufferClose(Framebuffer* fb) {
    Call call("framebufferClose");
    // Handle 0 stands for "nothing to close": a null fb, or one never created or already closed.
    const Handle h = fb != nullptr && fb->has_init ? fb->map.handle : 0;
    if (h != 0) {
        display().closeFramebuffer(h);
        *fb = Framebuffer{};
    }
    call.doneVoid([&] { return format("fb=%u", h); });
}

void* framebufferBegin(Framebuffer* fb, u32* out_stride) {
    Call call("framebufferBegin");
    const Handle h = fb != nullptr && fb->has_init ? fb->map.handle : 0;
    u32 slot = 0;
    auto args = [&] { return format("fb=%u, slot=%u", h, slot); };
    // A failure here is a buffer the queue could not hand out.
    if (Result rc = call.injected()) {
        // The caller only gets a null pointer; the result goes to the trace.
        call.done(rc, args);
        return nullptr;
    }
    // A framebuffer that was not created and a display with no buffer to give both end as the same
    // failure below.
    void* buf = h != 0 ? display().beginFrame(h, &slot) : nullptr;
    if (buf == nullptr) {
        call.done(nxhost::viResult(ViError_OperationFailed), args);
        return nullptr;
    }
    // A non-null buf means h was not 0, so fb is not null here.
    fb->buf = buf;
    if (out_stride != nullptr) *out_stride = fb->stride;
    call.done(0, args);
    return buf;
}

void framebufferEnd(Framebuffer* fb) {
    Call call("framebufferEnd");
    const Handle h = fb != nullptr && fb->has_init ? fb->map.handle : 0;
    u64 serial = 0;
    auto args = [&] { return format("fb=%u, present=%lu", h, serial); };
    // A failed queue drops the frame; the buffer is free again all the same.
    if (Result rc = call.injected()) {
        // The injected failure skips present(), so the buffer taken by framebufferBegin has to be
        // given back here.
        if (h != 0) display().dropFrame(h);
        call.done(rc, args);
        return;
    }
    // Nothing is returned to the caller, so a bad framebuffer shows up only as BadInput in the
    // trace.
    Result rc = h != 0 ? display().present(h, &serial) : PLATFORM_RESULT(BadInput);
    call.done(rc, args);
}

}  // extern "C"
