// The display service (vi) on the simulated display.
#include <switch.h>

#include <cstring>

#include "call.hpp"
#include "nxhost/display.hpp"
#include "nxhost/program.hpp"
#include "nxhost/results.hpp"
#include "nxhost/service_ids.hpp"
#include "nxhost/services.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::format;

extern "C" {
// The layer that viCreateLayer opens. While it is 0, viCreateLayer fails with
// ViError_NotSupported.
u64 __nx_vi_layer_id = 0;
}

namespace {

const Result BadInput = PLATFORM_RESULT(BadInput);

nxhost::Display& display() { return Console::get().display(); }

/** Runs @p op when the service is open, with the fault check and the trace around it. */
template <class Args, class Op>
Result viCall(const char* name, std::string_view key, Args&& args, Op&& op) {
    // On a failure here op never runs, so the caller's output stays untouched. Otherwise op() is
    // evaluated before done() is entered, and args is handed over as a callable. Since the
    // callers' lambdas capture by reference, the trace can show values op has just filled in, such
    // as a new id, and shows their initial 0 when op did not run.
    Call call(name, nxhost::ServiceRef(nxhost::viServiceOpen), key);
    if (Result rc = call.failure()) return call.done(rc, args);
    return call.done(op(), args);
}

// Accepts null because the trace text is built for rejected calls too; the null check that fails
// the call sits in each op.
u64 layerIdOf(const ViLayer* layer) { return layer != nullptr ? layer->layer_id : 0; }
u64 displayIdOf(const ViDisplay* display) { return display != nullptr ? display->display_id : 0; }

// One object shared by every call of viGetSession_IManagerDisplayService, which hands out its
// address.
Service g_managerSession;

}  // namespace

// viCall passes this function itself to ServiceRef as the test for an open service.
bool nxhost::viServiceOpen() { return display().service().isOpen(Console::get().services()); }

extern "C" {

// Does not go through viCall, which wants the service open already; only an injected fault can
// stop the call before its own checks.
Result viInitialize(ViServiceType service_type) {
    Call call("viInitialize");
    auto args = [&] { return format("type=%d", int(service_type)); };
    if (Result rc = call.injected()) return call.done(rc, args);
    // Checked on the raw value, before Default is replaced, so anything outside Default to Manager
    // is refused without opening the service.
    if (service_type < ViServiceType_Default || service_type > ViServiceType_Manager) return call.done(BadInput, args);

    // Default is opened as Manager, so the service is never asked to open with type Default.
    const ViServiceType type = service_type == ViServiceType_Default ? ViServiceType_Manager : service_type;
    return call.done(display().service().open(Console::get().services(), type), args);
}

void viExit(void) {
    Call call("viExit");
    display().service().close(Console::get().services());
    call.doneVoid();
}

// The session is filled in only while the service is open as Manager; otherwise the caller gets a
// zeroed Service, never a null pointer. Each call rewrites the same object, so a pointer from an
// earlier call sees the new state. The handle is the service's id.
Service* viGetSession_IManagerDisplayService(void) {
    const bool manager = nxhost::viServiceOpen() && display().serviceType() == ViServiceType_Manager;
    g_managerSession = Service{};
    if (manager) g_managerSession.session = Handle(nxhost::ServiceId::ViManager);
    return &g_managerSession;
}

Result viOpenDisplay(const char* display_name, ViDisplay* out) {
    // A string_view must not be built from null, so null becomes an empty name for the key and the
    // trace; op still rejects it by testing display_name.
    const std::string_view name = display_name != nullptr ? display_name : "";
    u64 id = 0;
    return viCall(
        "viOpenDisplay", name, [&] { return format("\"%.*s\", id=%lu", int(name.size()), name.data(), id); },
        [&]() -> Result {
            // The comparison is >= to leave a byte for the terminator: a 64-byte field takes names
            // of up to 63 characters.
            if (display_name == nullptr || out == nullptr || name.size() >= sizeof out->display_name.data) {
                return BadInput;
            }
            Result rc = display().openDisplay(name, &id);
            if (R_FAILED(rc)) return rc;
            *out = ViDisplay{};
            out->display_id = id;
            // Copies no terminator; the zeroed ViDisplay supplies it.
            std::memcpy(out->display_name.data, name.data(), name.size());
            out->initialized = true;
            return 0;
        });
}

Result viCloseDisplay(ViDisplay* d) {
    // Read before op runs, because a successful close clears *d and the trace would then show id
    // 0.
    const u64 id = displayIdOf(d);
    return viCall(
        "viCloseDisplay", d != nullptr ? d->display_name.data : "", [&] { return format("id=%lu", id); },
        [&]() -> Result {
            if (d == nullptr || !d->initialized) return BadInput;
            Result rc = display().closeDisplay(d->display_id);
            // Cleared only on success, so after a failure the display can be closed again, while
            // closing it twice gives BadInput.
            if (R_SUCCEEDED(rc)) *d = ViDisplay{};
            return rc;
        });
}

Result viGetDisplayVsyncEvent(ViDisplay* d, Event* event_out) {
    Handle h = 0;
    return viCall(
        "viGetDisplayVsyncEvent", d != nullptr ? d->display_name.data : "",
        [&] { return format("id=%lu, event=%u", displayIdOf(d), h); },
        [&]() -> Result {
            if (d == nullptr || !d->initialized || event_out == nullptr) return BadInput;
            Result rc = display().vsyncEvent(d->display_id, &h);
            // Only the readable end: the display alone signals it.
            if (R_SUCCEEDED(rc)) *event_out = Event{h, INVALID_HANDLE, true};
            return rc;
        });
}

Result viGetZOrderCountMax(ViDisplay* d, s32* z) {
    // Filled first and copied to *z only on success, so a failed call leaves the caller's value
    // alone.
    s32 value = 0;
    return viCall(
        "viGetZOrderCountMax", d != nullptr ? d->display_name.data : "",
        [&] { return format("id=%lu, z=%d", displayIdOf(d), value); },
        [&]() -> Result {
            if (d == nullptr || !d->initialized || z == nullptr) return BadInput;
            Result rc = display().zOrderCountMax(d->display_id, &value);
            if (R_SUCCEEDED(rc)) *z = value;
            return rc;
        });
}

Result viCreateManagedLayer(const ViDisplay* d, ViLayerFlags layer_flags, u64 aruid, u64* layer_id) {
    // Stays 0 in the trace unless the display assigns a layer.
    u64 id = 0;
    return viCall(
        "viCreateManagedLayer", d != nullptr ? d->display_name.data : "",
        [&] { return format("display=%lu, flags=0x%X, aruid=0x%lX, layer=%lu", displayIdOf(d), u32(layer_flags), aruid, id); },
        [&]() -> Result {
            if (d == nullptr || !d->initialized || layer_id == nullptr) return BadInput;
            Result rc = display().createManagedLayer(d->display_id, u32(layer_flags), aruid, &id);
            if (R_SUCCEEDED(rc)) *layer_id = id;
            return rc;
        });
}

Result viCreateLayer(const ViDisplay* d, ViLayer* layer) {
    // Read once, so that the trace, the opened layer and the ViLayer all carry the same id.
    const u64 id = __nx_vi_layer_id;
    return viCall(
        "viCreateLayer", d != nullptr ? d->display_name.data : "",
        [&] { return format("display=%lu, layer=%lu", displayIdOf(d), id); },
        [&]() -> Result {
            if (d == nullptr || !d->initialized || layer == nullptr) return BadInput;
            // Without a managed layer's id the console would make a stray layer; nothing here needs one.
            if (id == 0) return nxhost::viResult(ViError_NotSupported);
            Result rc = display().openLayer(d->display_id, id);
            if (R_FAILED(rc)) return rc;
            *layer = ViLayer{};
            layer->layer_id = id;
            // The binder object's number is the layer's own id: layer 5 gets binder object 5.
            layer->igbp_binder_obj_id = u32(id);
            layer->initialized = true;
            return 0;
        });
}

Result viCloseLayer(ViLayer* layer) {
    // Taken early for the trace, as a successful close zeroes *layer.
    const u64 id = layerIdOf(layer);
    return viCall(
        "viCloseLayer", {}, [&] { return format("layer=%lu", id); },
        [&]() -> Result {
            if (layer == nullptr || !layer->initialized) return BadInput;
            Result rc = display().closeLayer(layer->layer_id);
            if (R_SUCCEEDED(rc)) *layer = ViLayer{};
            return rc;
        });
}

Result viDestroyManagedLayer(ViLayer* layer) {
    const u64 id = layerIdOf(layer);
    return viCall(
        "viDestroyManagedLayer", {}, [&] { return format("layer=%lu", id); },
        [&]() -> Result {
            // Needs a layer that is still initialized: after viCloseLayer has cleared the struct,
            // this returns BadInput.
            if (layer == nullptr || !layer->initialized) return BadInput;
            Result rc = display().destroyManagedLayer(layer->layer_id);
            if (R_SUCCEEDED(rc)) *layer = ViLayer{};
            return rc;
        });
}

Result viSetLayerScalingMode(ViLayer* layer, ViScalingMode scaling_mode) {
    return viCall(
        "viSetLayerScalingMode", {}, [&] { return format("layer=%lu, mode=%u", layerIdOf(layer), u32(scaling_mode)); },
        [&]() -> Result {
            if (layer == nullptr || !layer->initialized) return BadInput;
            // The mode is passed on as a plain number, and the display's result is returned as it
            // is.
            return display().setScalingMode(layer->layer_id, u32(scaling_mode));
        });
}

Result viSetLayerZ(ViLayer* layer, s32 z) {
    return viCall(
        "viSetLayerZ", {}, [&] { return format("layer=%lu, z=%d", layerIdOf(layer), z); },
        [&]() -> Result {
            if (layer == nullptr || !layer->initialized) return BadInput;
            return display().setZ(layer->layer_id, z);
        });
}

Result viSetLayerSize(ViLayer* layer, s32 width, s32 height) {
    return viCall(
        "viSetLayerSize", {}, [&] { return format("layer=%lu, %dx%d", layerIdOf(layer), width, height); },
        [&]() -> Result {
            if (layer == nullptr || !layer->initialized) return BadInput;
            // Width and height are not range-checked here; the display's result decides.
            return display().setSize(layer->layer_id, width, height);
        });
}

Result viSetLayerPosition(ViLayer* layer, float x, float y) {
    // Widened to double for the trace text only; the display receives the floats unchanged.
    return viCall(
        "viSetLayerPosition", {}, [&] { return format("layer=%lu, x=%g, y=%g", layerIdOf(layer), double(x), double(y)); },
        [&]() -> Result {
            if (layer == nullptr || !layer->initialized) return BadInput;
            return display().setPosition(layer->layer_id, x, y);
        });
}

}  // extern "C"
