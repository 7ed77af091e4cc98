// The process hooks' service-manager session and the service commands built by hand: input and layer stacks.
#pragma once

#include <switch.h>

#include <cstring>

namespace orvo::hlp {

/** Runs @p f inside a service-manager session; a failing session start is ignored. */
template <typename F>
inline void doWithSmSession(F&& f) {
    smInitialize();
    f();
    smExit();
}

/** Tells the input system whether the applet or program @p aruid may receive controller input. */
inline Result hidsysEnableAppletToGetInput(bool enable, u64 aruid) {
    struct {
        u8 permitInput;
        u8 pad[7];
        u64 appletResourceUserId;
    } in;
    std::memset(&in, 0, sizeof in);
    in.permitInput = enable ? 1 : 0;
    in.appletResourceUserId = aruid;
    static_assert(sizeof in == 16);
    return serviceDispatchImpl(hidsysGetServiceSession(), 503, &in, sizeof in, nullptr, 0, SfDispatchParams{});
}

/** Adds @p layer to the layer stack @p stack, so that it shows on that output. */
inline Result viAddToLayerStack(ViLayer* layer, ViLayerStack stack) {
    struct {
        u32 stack;
        u32 pad;
        u64 layerId;
    } in;
    std::memset(&in, 0, sizeof in);
    in.stack = u32(stack);
    in.layerId = layer->layer_id;
    static_assert(sizeof in == 16);
    return serviceDispatchImpl(viGetSession_IManagerDisplayService(), 6000, &in, sizeof in, nullptr, 0,
                               SfDispatchParams{});
}

/**
 * Moves the controller input to the overlay (true) or back to the system
 * applets and the running application (false).
 */
inline void requestForeground(bool enabled) {
    constexpr u64 FirstSystemApplet = 0x0100000000001000;
    constexpr u64 LastSystemApplet = 0x010000000000101F;
    for (u64 programId = FirstSystemApplet; programId <= LastSystemApplet; programId++) {
        u64 pid = 0;
        pmdmntGetProcessId(&pid, programId);
        if (pid != 0) hidsysEnableAppletToGetInput(!enabled, pid);
    }

    u64 applicationPid = 0;
    pmdmntGetApplicationProcessId(&applicationPid);
    hidsysEnableAppletToGetInput(!enabled, applicationPid);

    hidsysEnableAppletToGetInput(true, 0);
}

}  // namespace orvo::hlp
