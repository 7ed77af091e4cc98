#pragma once

// The display service's objects: the displays and layers one display service opened, and the
// buffer producer behind each layer's binder, shared by the service and its sub-services.

#include <switch.h>

#include <map>
#include <memory>

#include "call.hpp"

namespace nxserve {

/** One layer's buffer queue: the stand-in's window and framebuffer, the guest's buffers by slot. */
struct Producer {
    struct Slot {
        u32 nvmapId = 0;
        u32 offset = 0;  // of the slot's bytes in the nvmap buffer
        u32 width = 0, height = 0, format = 0;
    };

    explicit Producer(u64 layer) : layerId(layer) {}
    ~Producer();
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    u64 layerId;
    bool connected = false;
    NWindow window{};
    Framebuffer framebuffer{};
    std::map<s32, Slot> slots;
    s32 held = -1;               // the slot dequeued and not queued yet
    void* heldBytes = nullptr;   // the stand-in's buffer it is shown through
    std::shared_ptr<ReadableEvent> event;
};

/** A layer by id, as the stand-in's vi operations take it: its display tells a layer it does not know. */
inline ViLayer layerOf(u64 id) {
    ViLayer layer{};
    layer.layer_id = id;
    layer.igbp_binder_obj_id = u32(id);
    layer.initialized = true;
    return layer;
}

struct ViState {
    std::map<u64, ViDisplay> displays;
    std::map<u32, std::unique_ptr<Producer>> producers;  // by binder id, which is the layer's id
};

class DisplayService : public ServiceObject {
public:
    explicit DisplayService(std::shared_ptr<ViState> s)
        : ServiceObject("IApplicationDisplayService", viExit), state(std::move(s)) {}
    std::shared_ptr<ViState> state;
};

/** A sub-service of a display service, on the same displays and layers. */
template <const char* Name>
class DisplaySub : public Object {
public:
    explicit DisplaySub(std::shared_ptr<ViState> s) : Object(Name), state(std::move(s)) {}
    std::shared_ptr<ViState> state;
};

inline constexpr char BinderRelayName[] = "IHOSBinderDriverRelay";
inline constexpr char SystemDisplayName[] = "ISystemDisplayService";
inline constexpr char ManagerDisplayName[] = "IManagerDisplayService";
using BinderRelay = DisplaySub<BinderRelayName>;
using SystemDisplayService = DisplaySub<SystemDisplayName>;
using ManagerDisplayService = DisplaySub<ManagerDisplayName>;

}  // namespace nxserve
