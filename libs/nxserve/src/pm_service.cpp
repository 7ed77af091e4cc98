// pm:dmnt and pm:shell: the process table through the stand-in's operations. The debug monitor's
// ids moved down by one in 5.0.0.
#include <switch.h>

#include "call.hpp"

namespace nxserve {

void addProcessManager(Registry& registry) {
    // Decided once, while the server is built: from 5.0.0 on GetProcessId is registered as 2,
    // before that as 3.
    const bool moved = registry.firmware >= MAKEHOSVERSION(5, 0, 0);
    registry.add("pm:dmnt", moved ? 2 : 3, "GetProcessId", [](Call& call) {
        u64 program = 0;
        if (!call.in(program)) return;
        u64 pid = 0;
        const Result rc = pmdmntGetProcessId(&pid, program);
        call.response.fail(rc);
        // The result is set in either case, but the pid is added only on success, so a failed
        // lookup hands out no number.
        if (R_SUCCEEDED(rc)) call.response.out(pid);
    });
    registry.add("pm:dmnt", moved ? 4 : 5, "GetApplicationProcessId", [](Call& call) {
        u64 pid = 0;
        const Result rc = pmdmntGetApplicationProcessId(&pid);
        call.response.fail(rc);
        if (R_SUCCEEDED(rc)) call.response.out(pid);
    });
    registry.add("pm:shell", 0, "LaunchProgram", [](Call& call) {
        // Laid out as the request's raw data: the explicit pad puts the location, which begins
        // with a 64-bit program id, at offset 8.
        struct {
            u32 flags;
            u32 pad;
            NcmProgramLocation location;
        } in{};
        if (!call.in(in)) return;
        u64 pid = 0;
        const Result rc = pmshellLaunchProgram(in.flags, &in.location, &pid);
        call.response.fail(rc);
        if (R_SUCCEEDED(rc)) call.response.out(pid);
    });
    registry.add("pm:shell", 2, "TerminateProgram", [](Call& call) {
        u64 program = 0;
        // Nothing is terminated unless the id could be read from the request.
        if (call.in(program)) call.response.fail(pmshellTerminateProgram(program));
    });
}

}  // namespace nxserve
