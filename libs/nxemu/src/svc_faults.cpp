// The system calls a fault rule may fail, and what each returns when the rule names no result:
// an answer the console's kernel gives that call for what the program cannot prevent (a limit
// reached, a range taken, a session gone, a wait timed out) rather than for a bad argument.
// Calls that do not return (svcExitProcess, svcExitThread, svcBreak) or have no result to fail
// (svcSleepThread, svcGetSystemTick, svcGetCurrentProcessorNumber, svcSignalProcessWideKey) are
// not here.
#include <algorithm>
#include <iterator>

#include "nxemu/console_binary.hpp"
#include "nxemu/kernel_results.hpp"

namespace nxemu {

namespace {

// Sorted by name, for the look-up and for the usage error's list.
constexpr nxhost::AddedOperation Failable[] = {
    {"svcArbitrateLock", KERNELRESULT(InvalidCurrentMemory)},
    {"svcArbitrateUnlock", KERNELRESULT(InvalidCurrentMemory)},
    {"svcCancelSynchronization", KERNELRESULT(InvalidHandle)},
    {"svcClearEvent", KERNELRESULT(InvalidHandle)},
    {"svcCloseHandle", KERNELRESULT(InvalidHandle)},
    {"svcConnectToNamedPort", KERNELRESULT(NotFound)},
    {"svcCreateEvent", KERNELRESULT(OutOfResource)},
    {"svcCreateThread", KERNELRESULT(OutOfResource)},
    {"svcCreateTransferMemory", KERNELRESULT(OutOfResource)},
    {"svcGetInfo", KERNELRESULT(InvalidEnumValue)},
    {"svcGetThreadId", KERNELRESULT(InvalidHandle)},
    {"svcGetThreadPriority", KERNELRESULT(InvalidHandle)},
    {"svcMapMemory", KERNELRESULT(InvalidCurrentMemory)},
    {"svcMapSharedMemory", KERNELRESULT(InvalidCurrentMemory)},
    {"svcOutputDebugString", KERNELRESULT(InvalidCurrentMemory)},
    {"svcQueryMemory", KERNELRESULT(InvalidPointer)},
    {"svcResetSignal", KERNELRESULT(InvalidState)},
    {"svcSendSyncRequest", KERNELRESULT(SessionClosed)},
    {"svcSendSyncRequestWithUserBuffer", KERNELRESULT(SessionClosed)},
    {"svcSetHeapSize", KERNELRESULT(OutOfMemory)},
    {"svcSetMemoryAttribute", KERNELRESULT(InvalidCurrentMemory)},
    {"svcSetMemoryPermission", KERNELRESULT(InvalidCurrentMemory)},
    {"svcSetThreadPriority", KERNELRESULT(InvalidHandle)},
    {"svcSignalEvent", KERNELRESULT(InvalidHandle)},
    {"svcStartThread", KERNELRESULT(InvalidState)},
    {"svcUnmapMemory", KERNELRESULT(InvalidCurrentMemory)},
    {"svcUnmapSharedMemory", KERNELRESULT(InvalidCurrentMemory)},
    {"svcWaitProcessWideKeyAtomic", KERNELRESULT(TimedOut)},
    {"svcWaitSynchronization", KERNELRESULT(TimedOut)},
};
static_assert(std::is_sorted(std::begin(Failable), std::end(Failable),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));

constexpr nxhost::AddedOperations Table{"the system calls (console-binary runs only)", Failable};

}  // namespace

const nxhost::AddedOperations& systemCallFaults() { return Table; }

}  // namespace nxemu
