// The generic service request: each hand-built command is routed to the
// simulated service it names, which decodes its raw bytes.
#include <switch.h>

#include <cstring>

#include "call.hpp"
#include "nxhost/display.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/results.hpp"
#include "nxhost/service_ids.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::ServiceId;

namespace {

// Takes a raw service command and carries it out on the simulated console. serviceDispatchImpl
// turns the session handle into a service id, returns early on an injected failure or a closed
// service, zeroes the output and passes the input bytes to dispatch. There the id and command
// number together choose the action: setting an applet's input permission or adding a layer to a
// stack. Any other pair is answered with NotFound.
constexpr u32 HidSysEnableAppletToGetInput = 503;
constexpr u32 ViManagerAddToLayerStack = 6000;

const char* serviceName(ServiceId id) {
    switch (id) {
        case ServiceId::HidSys: return "hid:sys";
        case ServiceId::ViManager: return "vi:m/IManagerDisplayService";
        default: return "unknown";
    }
}

template <class T>
bool readInput(const void* in, u32 size, T* out) {
    // The size must match exactly, so a longer request is refused as well as a shorter one. The
    // bytes are then copied, since the raw buffer need not be aligned for T.
    if (in == nullptr || size != sizeof(T)) return false;
    std::memcpy(out, in, sizeof(T));
    return true;
}

/* Request layouts, little-endian, as the services read them. */
struct EnableAppletToGetInputIn {
    u8 permitInput;
    u8 pad[7];
    u64 appletResourceUserId;
};
// The explicit padding puts the 64-bit id at offset 8. readInput compares against this size, so a
// changed layout should fail the build here.
static_assert(sizeof(EnableAppletToGetInputIn) == 16);

struct AddToLayerStackIn {
    u32 stack;
    u32 pad;
    u64 layerId;
};
static_assert(sizeof(AddToLayerStackIn) == 16);

Result dispatch(ServiceId id, u32 cmd, const void* in, u32 inSize, std::string* args) {
    const Result badInput = PLATFORM_RESULT(BadInput);
    const Result unknown = PLATFORM_RESULT(NotFound);
    if (id == ServiceId::HidSys && cmd == HidSysEnableAppletToGetInput) {
        EnableAppletToGetInputIn req;
        if (!readInput(in, inSize, &req)) return badInput;
        *args += nxhost::format(", permitInput=%u, aruid=0x%lX", req.permitInput, req.appletResourceUserId);
        // Any nonzero byte grants the permission.
        Console::get().permissions().set(req.appletResourceUserId, req.permitInput != 0);
        return 0;
    }
    if (id == ServiceId::ViManager && cmd == ViManagerAddToLayerStack) {
        AddToLayerStackIn req;
        if (!readInput(in, inSize, &req)) return badInput;
        *args += nxhost::format(", stack=%u, layer=0x%lX", req.stack, req.layerId);
        return Console::get().display().addToLayerStack(req.layerId, req.stack);
    }
    return unknown;
}

}  // namespace

extern "C" Result serviceDispatchImpl(Service* s, u32 request_id, const void* in_data, u32 in_data_size,
                                      void* out_data, u32 out_data_size, SfDispatchParams disp) {
    (void)disp;
    // The handle's value is the service id, as hidsysGetServiceSession stores it; a null service
    // becomes None.
    const ServiceId id = s != nullptr ? ServiceId(s->session) : ServiceId::None;
    // Names the service and the command together, for example "hid:sys#503", so one command can be
    // told from another.
    const std::string key = nxhost::format("%s#%u", serviceName(id), request_id);
    Call call("serviceDispatchImpl", nxhost::ServiceRef(s), key);
    std::string args = nxhost::format("%s, cmd=%u, in=%u bytes", serviceName(id), request_id, in_data_size);
    if (Result rc = call.injected()) return call.done(rc, [&] { return args; });
    if (Result rc = call.serviceClosed()) return call.done(rc);
    // None of the routed commands carries output bytes.
    if (out_data != nullptr && out_data_size > 0) std::memset(out_data, 0, out_data_size);
    // dispatch appends the decoded fields to args, so the log line below shows them once the input
    // has been read.
    Result rc = dispatch(id, request_id, in_data, in_data_size, &args);
    return call.done(rc, [&] { return args; });
}
