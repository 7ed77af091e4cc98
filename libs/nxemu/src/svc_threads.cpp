// The thread system calls: made, started, ended, put to sleep, their priorities; and the
// process's end.
#include "nxemu/kernel_results.hpp"
#include "nxhost/kernel.hpp"
#include "svc_table.hpp"

namespace nxemu::svc {

namespace {
// The priorities a program may use, and its cores (-2: its default).
constexpr int HighestPriority = 0x1C;
constexpr int LowestPriority = 0x3F;
constexpr int DefaultCore = -2;
constexpr int Cores = 4;
/** The sleeps that are yields rather than waits. */
constexpr s64 YieldLimit = 0;
}  // namespace

void exitProcess(SvcCall& c) { c.process.exitProcess(0); }

void createThread(SvcCall& c) {
    const u64 entry = c.regs[1], arg = c.regs[2], stackTop = c.regs[3];
    const int priority = int(s32(c.regs[4])), core = int(s32(c.regs[5]));
    if (priority < HighestPriority || priority > LowestPriority) return c.result(KERNELRESULT(InvalidPriority));
    if (core != DefaultCore && (core < 0 || core >= Cores)) return c.result(KERNELRESULT(InvalidCoreId));
    std::lock_guard lk(c.process.mutex());
    GuestThread* t = c.process.createThread(entry, arg, stackTop, priority, core == DefaultCore ? 0 : core);
    if (t == nullptr) return c.result(KERNELRESULT(OutOfHandles));
    c.regs[1] = t->handle;
    c.result(0);
}

void startThread(SvcCall& c) {
    std::lock_guard lk(c.process.mutex());
    GuestThread* t = c.process.threadOf(u32(c.regs[0]));
    if (t == nullptr) return c.result(KERNELRESULT(InvalidHandle));
    if (t->started) return c.result(KERNELRESULT(InvalidState));
    c.process.startThread(*t);
    c.result(0);
}

void exitThread(SvcCall&) { throw ThreadEnds{}; }

void sleepThread(SvcCall& c) {
    const s64 ns = s64(c.regs[0]);
    if (ns <= YieldLimit) {
        // 0, -1 and -2 are the kinds of yield: another thread that is due runs first.
        nxhost::Kernel::get().sleep(0);
        if (c.process.terminating()) throw ThreadEnds{};
        return c.result(0);
    }
    // On the thread's wake, so that the process's end cuts it short.
    const u64 until = nxhost::Kernel::get().nowNs() + u64(ns);
    for (;;) {
        const u64 now = nxhost::Kernel::get().nowNs();
        if (now >= until) break;
        s32 index = 0;
        const Result rc = c.process.waitKernel(c.thread, nullptr, 0, until - now, &index);
        if (rc == KERNELRESULT(TimedOut)) break;
    }
    c.result(0);
}

void getThreadPriority(SvcCall& c) {
    std::lock_guard lk(c.process.mutex());
    GuestThread* t = c.process.threadOf(u32(c.regs[1]));
    if (t == nullptr) return c.result(KERNELRESULT(InvalidHandle));
    c.regs[1] = u64(t->priority);
    c.result(0);
}

void setThreadPriority(SvcCall& c) {
    const int priority = int(s32(c.regs[1]));
    if (priority < HighestPriority || priority > LowestPriority) return c.result(KERNELRESULT(InvalidPriority));
    std::lock_guard lk(c.process.mutex());
    GuestThread* t = c.process.threadOf(u32(c.regs[0]));
    if (t == nullptr) return c.result(KERNELRESULT(InvalidHandle));
    t->priority = priority;
    c.result(0);
}

void getCurrentProcessorNumber(SvcCall& c) { c.regs[0] = u64(c.thread.core); }

void getThreadId(SvcCall& c) {
    std::lock_guard lk(c.process.mutex());
    GuestThread* t = c.process.threadOf(u32(c.regs[1]));
    if (t == nullptr) return c.result(KERNELRESULT(InvalidHandle));
    c.regs[1] = t->id;
    c.result(0);
}

}  // namespace nxemu::svc
