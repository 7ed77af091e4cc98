// The kernel operations of switch.h, on the simulated kernel.
#include <switch.h>

#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/results.hpp"

using nxhost::Kernel;

namespace {
// Carries the thread, event, wait and mutex calls over to the simulated kernel, and derives the
// system tick from that kernel's nanosecond clock. The thread and event calls build a KernelCall
// first, which notes the stack depth and keeps a StandInCode alive until the call returns. For a
// wait on several objects, the waiter helpers describe each one and waitObjects splits the
// descriptions into the parallel arrays the kernel takes.
constexpr u64 TickFrequency = 19'200'000;

/** A system call into the kernel: its stack depth noted; its kernel objects are not the program's heap. */
class KernelCall {
public:
    explicit KernelCall(const char* op) { Kernel::noteStackDepth(op); }

private:
    nxhost::heap::StandInCode m_standIn;
};
}  // namespace

extern "C" {

u64 armGetSystemTickFreq(void) { return TickFrequency; }

u64 armNsToTicks(u64 ns) {
    // Whole seconds and the rest are scaled apart, so the product of the rest stays below 1.92e16
    // and fits 64 bits. For 1,500,000,000 ns this gives 19,200,000 + 9,600,000 = 28,800,000 ticks.
    return (ns / 1'000'000'000) * TickFrequency + (ns % 1'000'000'000) * TickFrequency / 1'000'000'000;
}

u64 armTicksToNs(u64 tick) {
    // Both conversions round down, so a round trip can lose time: 100 ns becomes 1 tick, and 1
    // tick becomes 52 ns.
    return (tick / TickFrequency) * 1'000'000'000 + (tick % TickFrequency) * 1'000'000'000 / TickFrequency;
}

u64 armGetSystemTick(void) { return armNsToTicks(Kernel::get().nowNs()); }

void svcSleepThread(s64 nano) {
    const KernelCall call(__func__);
    Kernel::get().sleep(nano);
}

Result threadCreate(Thread* t, ThreadFunc entry, void* arg, void* stack_mem, size_t stack_sz, int prio, int cpuid) {
    const KernelCall call(__func__);
    if (t == nullptr) return PLATFORM_RESULT(BadInput);
    *t = Thread{};
    // The kernel learns only whether a stack was given and how large it is; the address is kept in
    // the Thread, and only after success.
    Result rc = Kernel::get().createThread(&t->handle, entry, arg, stack_mem != nullptr, stack_sz, prio, cpuid);
    if (R_SUCCEEDED(rc)) {
        t->stack_mem = stack_mem;
        t->stack_sz = stack_sz;
    }
    return rc;
}

Result threadStart(Thread* t) {
    const KernelCall call(__func__);
    return Kernel::get().startThread(t->handle);
}

Result threadWaitForExit(Thread* t) {
    const KernelCall call(__func__);
    return Kernel::get().joinThread(t->handle);
}

Result threadClose(Thread* t) {
    const KernelCall call(__func__);
    Result rc = Kernel::get().closeThread(t->handle);
    // After a failed close the handle stays, so the Thread still names its kernel thread.
    if (R_SUCCEEDED(rc)) t->handle = INVALID_HANDLE;
    return rc;
}

Result eventCreate(Event* t, bool autoclear) {
    const KernelCall call(__func__);
    Handle h = Kernel::get().createEvent(autoclear);
    *t = Event{h, h, autoclear};
    return 0;
}

Result eventWait(Event* t, u64 timeout) {
    const KernelCall call(__func__);
    const bool clear = t->autoclear;
    s32 idx = 0;
    return Kernel::get().wait(&t->revent, &clear, 1, timeout, &idx);
}

Result eventFire(Event* t) {
    const KernelCall call(__func__);
    // An event with only a readable end, such as those the hid:sys acquire functions return,
    // cannot be fired from here.
    if (t->wevent == INVALID_HANDLE) return KERNELRESULT(InvalidHandle);
    return Kernel::get().signal(t->wevent);
}

Result eventClear(Event* t) {
    const KernelCall call(__func__);
    // Falls back to the readable end, so an event without a writable one can still be cleared.
    Handle h = t->wevent != INVALID_HANDLE ? t->wevent : t->revent;
    return Kernel::get().clear(h);
}

void eventClose(Event* t) {
    const KernelCall call(__func__);
    if (t->revent != INVALID_HANDLE) Kernel::get().close(t->revent);
    // eventCreate stores one handle in both ends; without the comparison that handle would be
    // closed twice.
    if (t->wevent != INVALID_HANDLE && t->wevent != t->revent) Kernel::get().close(t->wevent);
    *t = Event{};
}

Waiter waiterForEvent(Event* e) {
    // The autoclear choice travels in the waiter's type, and waitObjects turns it back into a
    // clear flag for that handle.
    return Waiter{e->autoclear ? WaiterType_HandleWithClear : WaiterType_Handle, {e->revent}};
}

Waiter waiterForHandle(Handle h) { return Waiter{WaiterType_Handle, {h}}; }

Result waitObjects(s32* idx_out, const Waiter* objects, s32 num_objects, u64 timeout) {
    const KernelCall call(__func__);
    constexpr s32 MaxObjects = 0x40;
    // This limit also keeps the loop below inside its two fixed arrays: 64 objects are accepted,
    // 65 are refused.
    if (num_objects < 0 || num_objects > MaxObjects) return KERNELRESULT(OutOfRange);  // as the kernel answers
    // A test's fault rule stands for a wait the kernel refuses.
    if (nxhost::Console* console = nxhost::Console::made()) {
        if (Result rc = console->faults().check(__func__, std::string_view{}).result) return rc;
    }
    Handle handles[MaxObjects];
    bool clear[MaxObjects];
    for (s32 i = 0; i < num_objects; i++) {
        handles[i] = objects[i].handle;
        clear[i] = objects[i].type == WaiterType_HandleWithClear;
    }
    s32 idx = 0;
    Result rc = Kernel::get().wait(handles, clear, num_objects, timeout, &idx);
    // The caller's index is written only on success and may be null; after a failed wait it keeps
    // its old value.
    if (R_SUCCEEDED(rc) && idx_out != nullptr) *idx_out = idx;
    return rc;
}

void mutexInit(Mutex* m) { *m = 0; }
void mutexLock(Mutex* m) {
    const KernelCall call(__func__);
    Kernel::get().lock(m);
}
bool mutexTryLock(Mutex* m) {
    const nxhost::heap::StandInCode standIn;
    return Kernel::get().tryLock(m);
}
void mutexUnlock(Mutex* m) {
    const nxhost::heap::StandInCode standIn;  // waking a waiter queues it
    Kernel::get().unlock(m);
}

}  // extern "C"
