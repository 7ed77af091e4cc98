// vi:m, vi:s and vi:u: the display service and its sub-services, each command answered through
// the stand-in's own vi operation on the simulated display.
#include <switch.h>

#include <cstring>

#include "call.hpp"
#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/results.hpp"
#include "nxserve/parcel.hpp"
#include "vi_objects.hpp"

// Handlers here unpack a command's input, rebuild the vi structure it names, run the matching vi
// call and pass its result to the response, adding an output value only after success. A root
// command initialises vi and gives out a DisplayService with a fresh ViState. giveSub passes that
// same state on to sub-services, so a display opened through the display service can be found by
// id from its system and manager services. Layers are not looked up in that state: layerOf builds
// one from the id alone.
extern "C" u64 __nx_vi_layer_id;

namespace nxserve {

namespace {

/** The roots: which GetDisplayService each answers, and as what the stand-in opens vi. */
struct Root {
    const char* name;
    u32 command;
    ViServiceType type;
};
constexpr Root Roots[] = {
    {"vi:u", 0, ViServiceType_Application},
    {"vi:s", 1, ViServiceType_System},
    {"vi:m", 2, ViServiceType_Manager},
};

using DisplayName = char[0x40];

/** A display the program opened, or one it names by id, as the stand-in's operations take it. */
ViDisplay displayOf(const ViState& state, u64 id) {
    // The stored copy carries what viOpenDisplay filled in, while the fallback has only the id.
    // Both are returned by value, so a vi call that changes its argument leaves the map as it was.
    auto it = state.displays.find(id);
    if (it != state.displays.end()) return it->second;
    ViDisplay d{};
    d.display_id = id;
    d.initialized = true;
    return d;
}

// T must be the type of the object the command was sent to. The reference points into state held
// by shared_ptr, so it is used within one call and not kept.
template <class T>
ViState& stateOf(Call& call) {
    return *call.as<T>().state;
}

// The name's last byte is overwritten with NUL, so at most 63 of the 0x40 bytes count. The opened
// display is stored under its id because openLayer later searches these records by name.
void openDisplay(Call& call) {
    DisplayName name{};
    if (!call.in(name)) return;
    name[sizeof name - 1] = '\0';
    ViDisplay d{};
    const Result rc = viOpenDisplay(name, &d);
    call.response.fail(rc);
    if (R_FAILED(rc)) return;
    stateOf<DisplayService>(call).displays[d.display_id] = d;
    call.response.out(u64(d.display_id));
}

// The record is erased only once the close succeeds; after a failure the display stays known and
// can be closed again.
void closeDisplay(Call& call) {
    u64 id = 0;
    if (!call.in(id)) return;
    ViState& state = stateOf<DisplayService>(call);
    ViDisplay d = displayOf(state, id);
    const Result rc = viCloseDisplay(&d);
    call.response.fail(rc);
    if (R_SUCCEEDED(rc)) state.displays.erase(id);
}

void vsyncEvent(Call& call) {
    u64 id = 0;
    if (!call.in(id)) return;
    ViDisplay d = displayOf(stateOf<DisplayService>(call), id);
    Event event{};
    const Result rc = viGetDisplayVsyncEvent(&d, &event);
    call.response.fail(rc);
    if (R_FAILED(rc)) return;
    // The display's own event, which goes on with the display: the program's handle only reads it.
    call.giveEvent(std::make_shared<ReadableEvent>(event.revent, ReadableEvent::Borrowed));
}

/** The native window's parcel: the producer's binder object, which the library reads at its third word. */
std::vector<std::uint8_t> nativeWindow(u32 binderId) {
    parcel::Writer writer;
    writer.int32(2);  // a binder object
    writer.int32(0);
    writer.int32(std::int32_t(binderId));
    writer.int32(0);
    const char service[8] = "dispdrv";
    writer.data(std::span(reinterpret_cast<const std::uint8_t*>(service), sizeof service));
    writer.int32(0);
    writer.int32(0);
    return writer.finish();
}

// Answers with the size of the native window parcel and writes the parcel itself into the caller's
// mapped buffer. That buffer is looked up before the layer is created, so a request without one
// leaves nothing to undo.
void openLayer(Call& call) {
    struct {
        DisplayName display;
        u64 layer;
        u64 aruid;
    } in{};
    if (!call.in(in)) return;
    const nxipc::Buffer* out = call.buffer(nxipc::BufferTransfer::Mapped, nxipc::BufferDirection::Out);
    if (out == nullptr) return;
    in.display[sizeof in.display - 1] = '\0';
    ViState& state = stateOf<DisplayService>(call);
    ViDisplay d{};
    // There is no early exit: if several open displays share the name, the last in id order is
    // taken.
    for (const auto& [id, open] : state.displays) {
        if (std::strcmp(open.display_name.data, in.display) == 0) d = open;
    }
    // The stand-in opens the layer the program made a managed layer of, as the console does.
    ViLayer layer{};
    // viCreateLayer takes the managed layer's id from this process-wide variable, not from an
    // argument. It is set for the one call and put back before the result is looked at, so a
    // failure cannot leave the id behind for a later layer.
    const u64 before = __nx_vi_layer_id;
    __nx_vi_layer_id = in.layer;
    const Result rc = viCreateLayer(&d, &layer);
    __nx_vi_layer_id = before;
    call.response.fail(rc);
    if (R_FAILED(rc)) return;
    const std::vector<std::uint8_t> window = nativeWindow(layer.igbp_binder_obj_id);
    // From here on the layer exists, so both failing paths close it before returning; otherwise it
    // would stay open without the program ever learning its binder id.
    if (out->size < window.size()) {
        call.refuse(NotAnswered, "its native window buffer holds " + std::to_string(out->size) + " bytes, not the " +
                                     std::to_string(window.size()) + " of the parcel");
        viCloseLayer(&layer);
        return;
    }
    if (!call.write(out->address, window)) {
        viCloseLayer(&layer);
        return;
    }
    call.response.out(u64(window.size()));
}

// The producer is keyed by the id cut to 32 bits, the same cut layerOf makes for the binder id. It
// is erased first, so its destructor runs before the layer is closed, and it is gone even if the
// close then fails. Erasing an id without a producer does nothing.
void closeLayer(Call& call) {
    u64 id = 0;
    if (!call.in(id)) return;
    ViState& state = stateOf<DisplayService>(call);
    state.producers.erase(u32(id));
    ViLayer layer = layerOf(id);
    call.response.fail(viCloseLayer(&layer));
}

// The input's pad keeps the layer id at byte 8, where its 8-byte alignment puts it.
void scalingMode(Call& call) {
    struct {
        u32 mode;
        u32 pad;
        u64 layer;
    } in{};
    if (!call.in(in)) return;
    ViLayer layer = layerOf(in.layer);
    call.response.fail(viSetLayerScalingMode(&layer, ViScalingMode(in.mode)));
}

void zOrderCountMax(Call& call) {
    u64 id = 0;
    if (!call.in(id)) return;
    ViDisplay d = displayOf(*call.as<SystemDisplayService>().state, id);
    s32 z = 0;
    const Result rc = viGetZOrderCountMax(&d, &z);
    call.response.fail(rc);
    if (R_SUCCEEDED(rc)) call.response.out(s64(z));
}

// Two 4-byte floats come first, so the layer id starts at byte 8; setSize and setZ have it at byte
// 0.
void setPosition(Call& call) {
    struct {
        float x, y;
        u64 layer;
    } in{};
    if (!call.in(in)) return;
    ViLayer layer = layerOf(in.layer);
    call.response.fail(viSetLayerPosition(&layer, in.x, in.y));
}

// Width and height arrive as 64-bit values but vi takes 32-bit ones: 1280 by 720 passes unchanged,
// while anything beyond the s32 range loses its upper bits.
void setSize(Call& call) {
    struct {
        u64 layer;
        s64 width, height;
    } in{};
    if (!call.in(in)) return;
    ViLayer layer = layerOf(in.layer);
    call.response.fail(viSetLayerSize(&layer, s32(in.width), s32(in.height)));
}

void setZ(Call& call) {
    struct {
        u64 layer;
        s64 z;
    } in{};
    if (!call.in(in)) return;
    ViLayer layer = layerOf(in.layer);
    call.response.fail(viSetLayerZ(&layer, s32(in.z)));
}

// The id answered here is what the program later sends to OpenLayer as its layer, and to
// DestroyManagedLayer.
void createManagedLayer(Call& call) {
    struct {
        u32 flags, pad;
        u64 display;
        u64 aruid;
    } in{};
    if (!call.in(in)) return;
    const ViDisplay d = displayOf(*call.as<ManagerDisplayService>().state, in.display);
    u64 id = 0;
    const Result rc = viCreateManagedLayer(&d, ViLayerFlags(in.flags), in.aruid, &id);
    call.response.fail(rc);
    if (R_SUCCEEDED(rc)) call.response.out(id);
}

// Same order as closeLayer: the producer goes while its layer still exists.
void destroyManagedLayer(Call& call) {
    u64 id = 0;
    if (!call.in(id)) return;
    call.as<ManagerDisplayService>().state->producers.erase(u32(id));
    ViLayer layer = layerOf(id);
    call.response.fail(viDestroyManagedLayer(&layer));
}

// The 16 input bytes are forwarded as they came, so the struct must keep the command's own layout:
// stack at 0, layer at 8.
void addToLayerStack(Call& call) {
    struct {
        u32 stack, pad;
        u64 layer;
    } in{};
    if (!call.in(in)) return;
    // The stand-in answers this command of the manager's session, as the framework sends it.
    call.response.fail(serviceDispatchImpl(viGetSession_IManagerDisplayService(), 6000, &in, sizeof in, nullptr, 0,
                                           SfDispatchParams{}));
}

// Copies the shared_ptr, not the ViState, so the displays and producers live until the last object
// holding them is gone.
template <class Sub>
void giveSub(Call& call) {
    call.give(std::make_shared<Sub>(call.as<DisplayService>().state));
}

}  // namespace

// These fix the service type so that no argument is needed. As with viInitialize itself, a
// successful call has to be matched by a viExit.
Result viManagerInitialize() { return viInitialize(ViServiceType_Manager); }
Result viSystemInitialize() { return viInitialize(ViServiceType_System); }
Result viApplicationInitialize() { return viInitialize(ViServiceType_Application); }

void addDisplay(Registry& registry) {
    for (const Root& root : Roots) {
        // The input says whether the caller is privileged; the service's name has said so already.
        registry.add(root.name, root.command, "GetDisplayService", [type = root.type](Call& call) {
            // Each display service holds the stand-in's vi open, as the root's session closes after this.
            const Result rc = viInitialize(type);
            // The DisplayService is made only after success, since it hands viExit to its base
            // class; made after a failure, it would carry an exit with no matching initialisation.
            call.response.fail(rc);
            if (R_SUCCEEDED(rc)) call.give(std::make_shared<DisplayService>(std::make_shared<ViState>()));
        });
    }
    registry.add("IApplicationDisplayService", 100, "GetRelayService", giveSub<BinderRelay>);
    registry.add("IApplicationDisplayService", 101, "GetSystemDisplayService", giveSub<SystemDisplayService>);
    registry.add("IApplicationDisplayService", 102, "GetManagerDisplayService", giveSub<ManagerDisplayService>);
    registry.add("IApplicationDisplayService", 103, "GetIndirectDisplayTransactionService", giveSub<BinderRelay>);
    registry.add("IApplicationDisplayService", 1010, "OpenDisplay", openDisplay);
    registry.add("IApplicationDisplayService", 1020, "CloseDisplay", closeDisplay);
    registry.add("IApplicationDisplayService", 2020, "OpenLayer", openLayer);
    registry.add("IApplicationDisplayService", 2021, "CloseLayer", closeLayer);
    registry.add("IApplicationDisplayService", 2101, "SetLayerScalingMode", scalingMode);
    registry.add("IApplicationDisplayService", 5202, "GetDisplayVsyncEvent", vsyncEvent);
    // The minimum is a constant 0, with no vi call; the display id is read only so that a request
    // lacking it is not answered with a value.
    registry.add("ISystemDisplayService", 1200, "GetZOrderCountMin", [](Call& call) {
        u64 id = 0;
        if (call.in(id)) call.response.out(s64(0));
    });
    registry.add("ISystemDisplayService", 1202, "GetZOrderCountMax", zOrderCountMax);
    registry.add("ISystemDisplayService", 2201, "SetLayerPosition", setPosition);
    registry.add("ISystemDisplayService", 2203, "SetLayerSize", setSize);
    registry.add("ISystemDisplayService", 2205, "SetLayerZ", setZ);
    registry.add("IManagerDisplayService", 2010, "CreateManagedLayer", createManagedLayer);
    registry.add("IManagerDisplayService", 2011, "DestroyManagedLayer", destroyManagedLayer);
    registry.add("IManagerDisplayService", 6000, "AddToLayerStack", addToLayerStack);
}

}  // namespace nxserve
