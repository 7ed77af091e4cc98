// The table of system calls, and the dispatch of one: the trace's line, the handler, the result.
#include "svc_table.hpp"

#include <algorithm>
#include <cstdio>

#include "nxemu/kernel_results.hpp"
#include "nxhost/console.hpp"
#include "nxhost/trace.hpp"

namespace nxemu {

namespace {

// The console's numbering; the names are the system library's.
constexpr SvcEntry Table[] = {
    {0x01, "svcSetHeapSize", svc::setHeapSize, {"out", "size"}},
    {0x02, "svcSetMemoryPermission", svc::setMemoryPermission, {"addr", "size", "perm"}},
    {0x03, "svcSetMemoryAttribute", svc::setMemoryAttribute, {"addr", "size", "mask", "attr"}},
    {0x04, "svcMapMemory", svc::mapMemory, {"dst", "src", "size"}},
    {0x05, "svcUnmapMemory", svc::unmapMemory, {"dst", "src", "size"}},
    {0x06, "svcQueryMemory", svc::queryMemory, {"info", "out", "addr"}},
    {0x07, "svcExitProcess", svc::exitProcess, {}},
    {0x08, "svcCreateThread", svc::createThread, {"out", "entry", "arg", "stack_top", "prio", "cpuid"}},
    {0x09, "svcStartThread", svc::startThread, {"handle"}},
    {0x0A, "svcExitThread", svc::exitThread, {}},
    {0x0B, "svcSleepThread", svc::sleepThread, {"ns"}},
    {0x0C, "svcGetThreadPriority", svc::getThreadPriority, {"out", "handle"}},
    {0x0D, "svcSetThreadPriority", svc::setThreadPriority, {"handle", "prio"}},
    {0x0E, "svcGetThreadCoreMask", nullptr, {}},
    {0x0F, "svcSetThreadCoreMask", nullptr, {}},
    {0x10, "svcGetCurrentProcessorNumber", svc::getCurrentProcessorNumber, {}},
    {0x11, "svcSignalEvent", svc::signalEvent, {"handle"}},
    {0x12, "svcClearEvent", svc::clearEvent, {"handle"}},
    {0x13, "svcMapSharedMemory", svc::mapSharedMemory, {"handle", "addr", "size", "perm"}},
    {0x14, "svcUnmapSharedMemory", svc::unmapSharedMemory, {"handle", "addr", "size"}},
    {0x15, "svcCreateTransferMemory", svc::createTransferMemory, {"out", "addr", "size", "perm"}},
    {0x16, "svcCloseHandle", svc::closeHandle, {"handle"}},
    {0x17, "svcResetSignal", svc::resetSignal, {"handle"}},
    {0x18, "svcWaitSynchronization", svc::waitSynchronization, {"out", "handles", "count", "timeout"}},
    {0x19, "svcCancelSynchronization", svc::cancelSynchronization, {"handle"}},
    {0x1A, "svcArbitrateLock", svc::arbitrateLock, {"owner", "addr", "tag"}},
    {0x1B, "svcArbitrateUnlock", svc::arbitrateUnlock, {"addr"}},
    {0x1C, "svcWaitProcessWideKeyAtomic", svc::waitProcessWideKeyAtomic, {"addr", "key", "tag", "timeout"}},
    {0x1D, "svcSignalProcessWideKey", svc::signalProcessWideKey, {"key", "count"}},
    {0x1E, "svcGetSystemTick", svc::getSystemTick, {}},
    {0x1F, "svcConnectToNamedPort", svc::connectToNamedPort, {"out", "name"}},
    {0x20, "svcSendSyncRequestLight", nullptr, {"handle"}},
    {0x21, "svcSendSyncRequest", svc::sendSyncRequest, {"handle"}},
    {0x22, "svcSendSyncRequestWithUserBuffer", svc::sendSyncRequestWithUserBuffer, {"buffer", "size", "handle"}},
    {0x23, "svcSendAsyncRequestWithUserBuffer", nullptr, {}},
    {0x24, "svcGetProcessId", nullptr, {"out", "handle"}},
    {0x25, "svcGetThreadId", svc::getThreadId, {"out", "handle"}},
    {0x26, "svcBreak", svc::breakProgram, {"reason", "addr", "size"}},
    {0x27, "svcOutputDebugString", svc::outputDebugString, {"str", "size"}},
    {0x28, "svcReturnFromException", nullptr, {"res"}},
    {0x29, "svcGetInfo", svc::getInfo, {"out", "id0", "handle", "id1"}},
    {0x2C, "svcMapPhysicalMemory", nullptr, {"addr", "size"}},
    {0x2D, "svcUnmapPhysicalMemory", nullptr, {"addr", "size"}},
    {0x32, "svcSetThreadActivity", nullptr, {"handle", "paused"}},
    {0x33, "svcGetThreadContext3", nullptr, {"ctx", "handle"}},
    {0x34, "svcWaitForAddress", nullptr, {"addr", "type", "value", "timeout"}},
    {0x35, "svcSignalToAddress", nullptr, {"addr", "type", "value", "count"}},
    {0x36, "svcSynchronizePreemptionState", nullptr, {}},
    {0x40, "svcCreateSession", nullptr, {}},
    {0x41, "svcAcceptSession", nullptr, {}},
    {0x43, "svcReplyAndReceive", nullptr, {}},
    {0x45, "svcCreateEvent", svc::createEvent, {"out_w", "out_r"}},
    {0x4D, "svcSleepSystem", nullptr, {}},
    {0x51, "svcMapTransferMemory", nullptr, {"handle", "addr", "size", "perm"}},
    {0x52, "svcUnmapTransferMemory", nullptr, {"handle", "addr", "size"}},
    {0x65, "svcGetProcessList", nullptr, {}},
    {0x6F, "svcGetSystemInfo", nullptr, {"out", "id0", "handle", "id1"}},
    {0x70, "svcCreatePort", nullptr, {}},
    {0x71, "svcManageNamedPort", nullptr, {}},
    {0x72, "svcConnectToPort", nullptr, {"out", "handle"}},
    {0x7F, "svcCallSecureMonitor", nullptr, {}},
};

}  // namespace

// The view covers the constant table in this file, so it stays valid for the whole run. It
// includes the entries whose handler is null.
std::span<const SvcEntry> svcTable() { return Table; }

// Searches by number because the numbering has gaps, so a call's number cannot serve as its index.
// There are two kinds of miss: 0x2A has no entry and gives nullptr, while 0x0E gives an entry with
// a name but a null handler. A caller must check both before it calls the handler.
const SvcEntry* findSvc(u32 number) {
    auto it = std::find_if(std::begin(Table), std::end(Table), [&](const SvcEntry& e) { return e.number == number; });
    return it == std::end(Table) ? nullptr : it;
}

// The arguments are turned into text first, because handlers write their outputs over the same
// registers. Then the call is noted, the fault rules are asked, and the handler runs and leaves
// its result in regs[0]. Each way out after that point records one trace line if a trace is
// active.
void dispatchSvc(Process& process, GuestThread& thread, u32 number, SvcRegs& regs) {
    const SvcEntry* entry = findSvc(number);
    if (entry == nullptr || entry->handler == nullptr) {
        char why[128];
        // For 0x0E this names svcGetThreadCoreMask; for 0x2A, which has no entry, it says "an
        // unknown system call". The number is printed in both cases.
        std::snprintf(why, sizeof why, "%s (system call 0x%02X) is not answered on the PC yet",
                      entry != nullptr ? entry->name : "an unknown system call", number);
        // The code below uses entry and its handler without another check, so it relies on crash()
        // not returning.
        process.crash(CRASHRESULT(UndefinedSystemCall), why);
    }
    std::string args;
    // One index serves both names and registers, so a name's place in the table decides which
    // register is shown. The bound of 7 is the size of args, for an entry that fills it and has no
    // nullptr at the end. An output such as "out" shows what its register held on entry.
    for (int i = 0; i < 7 && entry->args[i] != nullptr; i++) {
        char one[48];
        // The longest name in the table, "stack_top", needs 2 + 9 + 3 + 16 = 30 characters with
        // its separator and a full 64-bit value, which fits in the 48 bytes.
        std::snprintf(one, sizeof one, "%s%s=0x%llx", i ? ", " : "", entry->args[i],
                      static_cast<unsigned long long>(regs[i]));
        args += one;
    }
    char who[32];
    std::snprintf(who, sizeof who, "thread 0x%X: ", thread.handle);
    // Noted before the fault check and the handler, so a call that blocks or ends its thread has
    // already been noted.
    process.noteCall(who + std::string(entry->name) + "(" + args + ")");
    // There may be no console, and then trace is null as well. Outside the fault branch, which
    // runs only with a console, trace has to be checked before use.
    nxhost::Console* console = nxhost::Console::made();
    nxhost::Trace* trace = console != nullptr ? &console->trace() : nullptr;
    // A fault rule fails the call as the kernel would refuse it: nothing done, only the result.
    if (console != nullptr && console->faults().any()) {
        // A system call has no path to match, so the rules get an empty one. A zero result means
        // no rule fails this call, and it goes on to its handler.
        if (Result rc = console->faults().check(entry->name, std::string_view{}).result) {
            regs[0] = rc;
            if (trace->active()) trace->record(entry->name, args, rc, true);
            return;
        }
    }
    // Holds regs by reference, so what the handler writes lands directly in the caller's
    // registers.
    SvcCall call{process, thread, regs};
    try {
        entry->handler(call);
    } catch (const ThreadEnds&) {
        // svcExitThread always leaves this way, and svcSleepThread does when a yield finds the
        // process terminating. The call has no result to show, so the line is recorded without
        // one, and the exception goes on to end the thread.
        if (trace != nullptr && trace->active()) trace->record(entry->name, args, 0, false);
        throw;
    }
    // Added only now because the handler fills in the note while it runs.
    if (!call.note.empty()) args += ", " + call.note;
    if (trace != nullptr && trace->active()) trace->record(entry->name, args, Result(regs[0]), true);
}

}  // namespace nxemu
