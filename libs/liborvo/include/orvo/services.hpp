// The process hooks' service-manager session and the service commands built by hand: input and layer stacks.
#pragma once

#include <switch.h>

#include <algorithm>
#include <cstring>
#include <vector>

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
 * The processes the overlay took the controller input from and has not given it back to yet.
 * Giving it back does not rest on finding them again: a look-up that fails then would leave a
 * process without controllers until the console restarts.
 */
class InputTakenFrom {
public:
    void add(u64 pid) {
        if (!contains(pid)) m_pids.push_back(pid);
    }
    void remove(u64 pid) { m_pids.erase(std::remove(m_pids.begin(), m_pids.end(), pid), m_pids.end()); }
    bool contains(u64 pid) const { return std::find(m_pids.begin(), m_pids.end(), pid) != m_pids.end(); }
    const std::vector<u64>& pids() const { return m_pids; }

private:
    std::vector<u64> m_pids;
};

/**
 * How many times a request that permits input is sent before it counts as failed. One retry
 * gets past a request lost once; a service that keeps failing will not answer a fourth time
 * either, and every attempt is a round trip on the main thread while the overlay closes.
 */
constexpr int PermitInputAttempts = 3;

/** Permits input to @p aruid, sending the request again if it fails; the last result. */
inline Result permitInput(u64 aruid) {
    Result rc = 0;
    for (int attempt = 0; attempt < PermitInputAttempts; attempt++) {
        rc = hidsysEnableAppletToGetInput(true, aruid);
        if (R_SUCCEEDED(rc)) break;
    }
    return rc;
}

/**
 * Moves the controller input to the overlay (true) or back to the system
 * applets and the running application (false). @p taken records whom it was
 * taken from: given back, each gets it again even where the look-up fails,
 * and keeps its place there until a request permitting it succeeds.
 */
inline void requestForeground(bool enabled, InputTakenFrom& taken) {
    constexpr u64 FirstSystemApplet = 0x0100000000001000;
    constexpr u64 LastSystemApplet = 0x010000000000101F;
    // Whom the look-ups found: the system applets and the application.
    u64 found[LastSystemApplet - FirstSystemApplet + 2];
    size_t foundCount = 0;
    // Sends the request for @p pid: blocking it (and remembering it), or permitting it again.
    auto request = [&](u64 pid) {
        if (enabled) {
            hidsysEnableAppletToGetInput(false, pid);
            if (pid != 0) taken.add(pid);
        } else if (R_SUCCEEDED(permitInput(pid))) {
            taken.remove(pid);
        }
    };
    for (u64 programId = FirstSystemApplet; programId <= LastSystemApplet; programId++) {
        u64 pid = 0;
        pmdmntGetProcessId(&pid, programId);
        if (pid != 0) {
            found[foundCount++] = pid;
            request(pid);
        }
    }

    u64 applicationPid = 0;
    pmdmntGetApplicationProcessId(&applicationPid);
    found[foundCount++] = applicationPid;
    request(applicationPid);

    // Those the look-ups missed now (a copy: each success takes one out of the record).
    if (!enabled) {
        const std::vector<u64> left = taken.pids();
        for (u64 pid : left) {
            if (std::find(found, found + foundCount, pid) == found + foundCount) request(pid);
        }
    }

    permitInput(0);
}

}  // namespace orvo::hlp
