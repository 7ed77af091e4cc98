#pragma once

// The system calls: one table of every call the console's kernel has that a program may make,
// by number and name, with the handler that answers it here (none: not answered yet, and the run
// ends naming it).

#include <span>
#include <string>

#include "process.hpp"

namespace nxemu {

struct SvcCall {
    Process& process;
    GuestThread& thread;
    SvcRegs& regs;
    /** What the trace adds to the arguments: the request a send carries. */
    std::string note = {};
    /** Sets the result in x0. */
    void result(Result rc) { regs[0] = rc; }
};

using SvcHandler = void (*)(SvcCall&);

struct SvcEntry {
    u32 number;
    const char* name;
    SvcHandler handler;
    /** The names of the arguments in x0, x1, ... as the trace writes them; nullptr ends them. */
    const char* args[7];
};

std::span<const SvcEntry> svcTable();
const SvcEntry* findSvc(u32 number);

/** Answers system call @p number for @p thread: its handler, or the run's end naming it. */
void dispatchSvc(Process& process, GuestThread& thread, u32 number, SvcRegs& regs);

// Each group's handlers, in its own file.
namespace svc {
// svc_memory.cpp
void setHeapSize(SvcCall&);
void setMemoryPermission(SvcCall&);
void setMemoryAttribute(SvcCall&);
void mapMemory(SvcCall&);
void unmapMemory(SvcCall&);
void queryMemory(SvcCall&);
void createTransferMemory(SvcCall&);
void mapSharedMemory(SvcCall&);
void unmapSharedMemory(SvcCall&);
// svc_threads.cpp
void exitProcess(SvcCall&);
void createThread(SvcCall&);
void startThread(SvcCall&);
void exitThread(SvcCall&);
void sleepThread(SvcCall&);
void getThreadPriority(SvcCall&);
void setThreadPriority(SvcCall&);
void getCurrentProcessorNumber(SvcCall&);
void getThreadId(SvcCall&);
// svc_sync.cpp
void createEvent(SvcCall&);
void signalEvent(SvcCall&);
void clearEvent(SvcCall&);
void resetSignal(SvcCall&);
void closeHandle(SvcCall&);
void waitSynchronization(SvcCall&);
void cancelSynchronization(SvcCall&);
// svc_arbiter.cpp
void arbitrateLock(SvcCall&);
void arbitrateUnlock(SvcCall&);
void waitProcessWideKeyAtomic(SvcCall&);
void signalProcessWideKey(SvcCall&);
// svc_info.cpp
void getSystemTick(SvcCall&);
void getInfo(SvcCall&);
void outputDebugString(SvcCall&);
void breakProgram(SvcCall&);
// svc_ipc.cpp
void connectToNamedPort(SvcCall&);
void sendSyncRequest(SvcCall&);
void sendSyncRequestWithUserBuffer(SvcCall&);
}  // namespace svc

}  // namespace nxemu
