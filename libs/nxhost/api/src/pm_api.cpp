// The process manager: its debug-monitor ("pm:dmnt") and shell ("pm:shell") interfaces.
#include <switch.h>

#include <string>

#include "call.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/results.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::format;
using nxhost::ProcessTable;

namespace {

// Finds, launches and terminates programs in the console's process table, behind two separate
// sessions: the lookups need pm:dmnt, while launching and terminating need pm:shell. Each
// operation asks the call for a failure before it touches the table, so a failed call changes no
// process. Calls that name a program also pass its id as a key, which lets a fault rule single out
// one program.
constexpr const char* DmntName = "pm:dmnt";
constexpr const char* ShellName = "pm:shell";
constexpr nxhost::ServiceRef Dmnt(DmntName);
constexpr nxhost::ServiceRef Shell(ShellName);

/** What fault rules match a program's calls against: its id as the card's directories spell it. */
std::string programKey(u64 programId) { return format("%016lX", programId); }

}  // namespace

extern "C" {

Result pmdmntInitialize(void) { return nxhost::openServiceCall("pmdmntInitialize", DmntName); }
void pmdmntExit(void) { nxhost::closeServiceCall("pmdmntExit", DmntName); }
Result pmshellInitialize(void) { return nxhost::openServiceCall("pmshellInitialize", ShellName); }
void pmshellExit(void) { nxhost::closeServiceCall("pmshellExit", ShellName); }

Result pmdmntGetProcessId(u64* pid_out, u64 program_id) {
    Call call("pmdmntGetProcessId", Dmnt, [&] { return programKey(program_id); });
    // Held by reference in the log lambda: a failed call logs 0, a successful one the id found.
    u64 pid = 0;
    auto args = [&] { return format("program=0x%016lX -> pid=0x%lX", program_id, pid); };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (pid_out == nullptr) return call.done(PLATFORM_RESULT(BadInput), args);
    std::optional<u64> found = Console::get().processes().processId(program_id);
    // Returns before the output is written, so the caller's variable keeps its old value when the
    // program has no process.
    if (!found) return call.done(ProcessTable::ProcessNotFound, args);
    pid = *found;
    *pid_out = pid;
    return call.done(0, args);
}

Result pmdmntGetApplicationProcessId(u64* pid_out) {
    // The caller names no program here, so the call carries no program key.
    Call call("pmdmntGetApplicationProcessId", Dmnt);
    u64 pid = 0;
    auto args = [&] { return format("-> pid=0x%lX", pid); };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (pid_out == nullptr) return call.done(PLATFORM_RESULT(BadInput), args);
    std::optional<u64> found = Console::get().processes().applicationProcessId();
    if (!found) return call.done(ProcessTable::ProcessNotFound, args);
    pid = *found;
    *pid_out = pid;
    return call.done(0, args);
}

Result pmshellLaunchProgram(u32 launch_flags, const NcmProgramLocation* location, u64* pid) {
    // Read ahead of the null check because the key and the log both use it. A null location gives
    // id 0, spelled as sixteen zeros in the key, and is refused further down.
    const u64 programId = location != nullptr ? location->program_id : 0;
    Call call("pmshellLaunchProgram", Shell, [&] { return programKey(programId); });
    // A local id lets the launch report its process even when the caller passes no pid.
    u64 newPid = 0;
    auto args = [&] {
        return format("flags=0x%X, program=0x%016lX, storage=%u -> pid=0x%lX", launch_flags, programId,
                      location != nullptr ? location->storageID : 0u, newPid);
    };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (location == nullptr) return call.done(PLATFORM_RESULT(BadInput), args);
    Result rc = Console::get().processes().launch(programId, &newPid);
    // The pid output is optional, unlike in the lookups above: null still launches the program. A
    // failed launch leaves it unwritten.
    if (R_SUCCEEDED(rc) && pid != nullptr) *pid = newPid;
    return call.done(rc, args);
}

Result pmshellTerminateProgram(u64 program_id) {
    Call call("pmshellTerminateProgram", Shell, [&] { return programKey(program_id); });
    auto args = [&] { return format("program=0x%016lX", program_id); };
    if (Result rc = call.failure()) return call.done(rc, args);
    // The table's own result goes straight to the caller and into the log.
    return call.done(Console::get().processes().terminate(program_id), args);
}

}  // extern "C"
