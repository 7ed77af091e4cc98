// Events and waits: an event's two handles, signalled, cleared and reset; handles closed; waits
// for events and threads with a time-out, and their cancel.
#include <memory>

#include "nxserve/session.hpp"

#include "nxemu/kernel_results.hpp"
#include "nxhost/kernel.hpp"
#include "svc_table.hpp"

namespace nxemu::svc {

namespace {
/** The most handles one wait takes. */
constexpr s32 MaxWaitHandles = 0x40;

/** The timeout as the kernel reads it: negative waits for ever. */
u64 timeoutOf(u64 reg) { return s64(reg) < 0 ? UINT64_MAX : reg; }
}  // namespace

void createEvent(SvcCall& c) {
    std::lock_guard lk(c.process.mutex());
    auto event = std::make_shared<EventObject>(nxhost::Kernel::get().createEvent(false));
    HandleEntry writable{.kind = HandleKind::WritableEvent, .event = event};
    HandleEntry readable{.kind = HandleKind::ReadableEvent, .event = event};
    auto w = c.process.handles().add(writable);
    if (!w) return c.result(KERNELRESULT(OutOfHandles));
    auto r = c.process.handles().add(readable);
    if (!r) {
        c.process.handles().remove(*w);
        return c.result(KERNELRESULT(OutOfHandles));
    }
    c.regs[1] = *w;
    c.regs[2] = *r;
    c.result(0);
}

void signalEvent(SvcCall& c) {
    std::lock_guard lk(c.process.mutex());
    HandleEntry* e = c.process.handles().find(u32(c.regs[0]), HandleKind::WritableEvent);
    if (e == nullptr) return c.result(KERNELRESULT(InvalidHandle));
    c.result(nxhost::Kernel::get().signal(e->event->kernel));
    c.process.signalled(e->event->kernel);
}

void clearEvent(SvcCall& c) {
    std::lock_guard lk(c.process.mutex());
    HandleEntry* e = c.process.handles().find(u32(c.regs[0]));
    if (e == nullptr || (e->kind != HandleKind::WritableEvent && e->kind != HandleKind::ReadableEvent)) {
        return c.result(KERNELRESULT(InvalidHandle));
    }
    c.result(nxhost::Kernel::get().clear(e->event->kernel));
}

void resetSignal(SvcCall& c) {
    std::lock_guard lk(c.process.mutex());
    HandleEntry* e = c.process.handles().find(u32(c.regs[0]), HandleKind::ReadableEvent);
    if (e == nullptr) return c.result(KERNELRESULT(InvalidHandle));
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    // Resetting what is not signalled is refused.
    if (!kernel.isSignalled(e->event->kernel)) return c.result(KERNELRESULT(InvalidState));
    c.result(kernel.clear(e->event->kernel));
}

void closeHandle(SvcCall& c) {
    const u32 handle = u32(c.regs[0]);
    std::unique_lock lk(c.process.mutex());
    if (handle == CurrentThreadHandle || handle == CurrentProcessHandle) return c.result(0);
    auto entry = c.process.handles().remove(handle);
    if (!entry) return c.result(KERNELRESULT(InvalidHandle));
    if (entry->kind == HandleKind::TransferMemory) {
        // The lent memory is the owner's again.
        c.process.memory().setAttribute(entry->address, entry->size, AttrLocked, 0);
        c.process.memory().protect(entry->address, entry->size, PermReadWrite);
    }
    lk.unlock();
    if (entry->session != nullptr) {
        // The server's end closes with the client's, though a request in flight still holds it.
        std::lock_guard served(c.process.serverMutex());
        entry->session->close();
    }
    c.result(0);
}

void waitSynchronization(SvcCall& c) {
    const u64 list = c.regs[1];
    const s32 count = s32(c.regs[2]);
    const u64 timeout = timeoutOf(c.regs[3]);
    if (count < 0 || count > MaxWaitHandles) return c.result(KERNELRESULT(OutOfRange));
    u32 handles[MaxWaitHandles];
    if (!c.process.read(list, handles, u64(count) * sizeof(u32))) return c.result(KERNELRESULT(InvalidPointer));
    Handle events[MaxWaitHandles];
    // The objects are held for the wait, so a handle closed meanwhile does not free what is waited on.
    std::shared_ptr<EventObject> held[MaxWaitHandles];
    // Only the program's own threads signal its events and end its threads; a service's event
    // may come with input, a frame or time.
    bool onlyOurs = timeout == UINT64_MAX;
    {
        std::lock_guard lk(c.process.mutex());
        for (s32 i = 0; i < count; i++) {
            HandleEntry* e = c.process.handles().find(handles[i]);
            GuestThread* t = c.process.threadOf(handles[i]);
            if (e != nullptr && e->kind == HandleKind::ReadableEvent) {
                held[i] = e->event;
                if (held[i]->served != nullptr) onlyOurs = false;
            } else if (t != nullptr) {
                held[i] = t->exited;
            } else {
                return c.result(KERNELRESULT(InvalidHandle));
            }
            events[i] = held[i]->kernel;
        }
        if (c.thread.cancelled) {
            c.thread.cancelled = false;
            return c.result(KERNELRESULT(Cancelled));
        }
        c.thread.inSyncWait = true;
    }
    s32 index = 0;
    Result rc = 0;
    // The wait's end is noted under the same lock as what it found, so that the check never sees
    // a thread that has been woken as one that still waits.
    std::unique_lock lk(c.process.mutex(), std::defer_lock);
    for (;;) {
        if (onlyOurs) {
            lk.lock();
            c.process.waitsForever(c.thread, ForeverWait{"svcWaitSynchronization", {handles, handles + count},
                                                         {events, events + count}});
            lk.unlock();
        }
        rc = c.process.waitKernel(c.thread, events, count, timeout, &index);
        lk.lock();
        c.thread.forever = {};
        if (rc != 0 || index < count) break;
        if (c.thread.cancelled) {
            c.thread.cancelled = false;
            rc = KERNELRESULT(Cancelled);
            break;
        }
        lk.unlock();
    }
    c.thread.inSyncWait = false;
    if (rc == 0) c.regs[1] = u64(index);
    c.result(rc);
}

void cancelSynchronization(SvcCall& c) {
    std::lock_guard lk(c.process.mutex());
    GuestThread* t = c.process.threadOf(u32(c.regs[0]));
    if (t == nullptr) return c.result(KERNELRESULT(InvalidHandle));
    // A thread not waiting now finds its next wait cancelled.
    t->cancelled = true;
    if (t->inSyncWait) nxhost::Kernel::get().signal(t->wake);
    c.result(0);
}

}  // namespace nxemu::svc
