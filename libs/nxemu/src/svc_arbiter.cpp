// The arbiter behind the system library's mutexes and condition variables: the mutex word holds
// its owner's handle, with a bit that says others wait; the kernel hands the mutex on to the
// waiter of highest priority (the first come among equals) and wakes it on the simulated kernel.
#include <algorithm>

#include "nxemu/kernel_results.hpp"
#include "nxhost/kernel.hpp"
#include "svc_table.hpp"

namespace nxemu::svc {

namespace {

constexpr u32 HasWaiters = 0x40000000;

// The words are read and written with the CPU's lock held (Process::cpuMutex says why).
bool readWord(Process& p, u64 address, u32* out) { return p.read(address, out, 4); }
bool writeWord(Process& p, u64 address, u32 value) { return p.write(address, &value, 4); }

/** The waiter for @p kind on @p match of highest priority, the first come among equals; nullptr when none. */
template <class Match>
GuestThread* firstWaiter(std::vector<GuestThread*>& queue, ArbiterWait kind, Match match) {
    GuestThread* best = nullptr;
    for (GuestThread* t : queue) {
        if (t->arbiter == kind && match(*t) && (best == nullptr || t->priority < best->priority)) best = t;
    }
    return best;
}

void grant(Process& p, GuestThread& t) {
    std::erase(p.arbiterQueue(), &t);
    t.arbiter = ArbiterWait::None;
    t.granted = true;
    t.grantResult = 0;
    nxhost::Kernel::get().signal(t.wake);
}

/** Hands the mutex at @p address to its next waiter, or frees it. Under the process's lock. */
Result release(Process& p, u64 address) {
    auto& queue = p.arbiterQueue();
    auto onIt = [&](const GuestThread& t) { return t.lockAddress == address; };
    GuestThread* next = firstWaiter(queue, ArbiterWait::Lock, onIt);
    if (next == nullptr) return writeWord(p, address, 0) ? 0 : KERNELRESULT(InvalidCurrentMemory);
    const bool more = std::count_if(queue.begin(), queue.end(), [&](GuestThread* t) {
                          return t != next && t->arbiter == ArbiterWait::Lock && onIt(*t);
                      }) > 0;
    if (!writeWord(p, address, next->tag | (more ? HasWaiters : 0))) return KERNELRESULT(InvalidCurrentMemory);
    grant(p, *next);
    return 0;
}

/**
 * Waits in system call @p call until the arbiter grants the thread what it queued for, at most
 * until @p deadline (~0: for ever); TimedOut takes it out of the queue.
 */
Result awaitGrant(SvcCall& c, u64 deadline, const char* call) {
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    for (;;) {
        {
            std::lock_guard lk(c.process.mutex());
            c.thread.forever = {};
            if (c.thread.granted) return c.thread.grantResult;
            const u64 now = kernel.nowNs();
            if (deadline != UINT64_MAX && now >= deadline) {
                std::erase(c.process.arbiterQueue(), &c.thread);
                c.thread.arbiter = ArbiterWait::None;
                return KERNELRESULT(TimedOut);
            }
            // Only another of the program's threads can hand it on.
            if (deadline == UINT64_MAX) c.process.waitsForever(c.thread, ForeverWait{.call = call, .arbiter = true});
        }
        s32 index = 0;
        const u64 now = kernel.nowNs();
        c.process.waitKernel(c.thread, nullptr, 0, deadline == UINT64_MAX ? UINT64_MAX : deadline - now, &index);
    }
}

void queue(SvcCall& c, ArbiterWait kind, u64 address, u64 key, u32 tag) {
    c.thread.arbiter = kind;
    c.thread.lockAddress = address;
    c.thread.condKey = key;
    c.thread.tag = tag;
    c.thread.granted = false;
    c.process.arbiterQueue().push_back(&c.thread);
}

}  // namespace

void arbitrateLock(SvcCall& c) {
    const u32 owner = u32(c.regs[0]), tag = u32(c.regs[2]);
    const u64 address = c.regs[1];
    if (address & 3) return c.result(KERNELRESULT(InvalidAddress));
    {
        std::lock_guard lk(c.process.mutex());
        std::lock_guard cpu(c.process.cpuMutex());
        u32 word = 0;
        if (!readWord(c.process, address, &word)) return c.result(KERNELRESULT(InvalidCurrentMemory));
        // The owner let it go meanwhile: the caller tries again.
        if (word != (owner | HasWaiters)) return c.result(0);
        if (c.process.threadOf(owner) == nullptr) return c.result(KERNELRESULT(InvalidHandle));
        queue(c, ArbiterWait::Lock, address, 0, tag);
    }
    c.result(awaitGrant(c, UINT64_MAX, "svcArbitrateLock"));
}

void arbitrateUnlock(SvcCall& c) {
    const u64 address = c.regs[0];
    if (address & 3) return c.result(KERNELRESULT(InvalidAddress));
    std::lock_guard lk(c.process.mutex());
    std::lock_guard cpu(c.process.cpuMutex());
    c.result(release(c.process, address));
}

void waitProcessWideKeyAtomic(SvcCall& c) {
    const u64 address = c.regs[0], key = c.regs[1], timeout = c.regs[3];
    const u32 tag = u32(c.regs[2]);
    if (address & 3) return c.result(KERNELRESULT(InvalidAddress));
    u64 deadline = UINT64_MAX;
    if (s64(timeout) >= 0) deadline = nxhost::Kernel::get().nowNs() + timeout;
    {
        std::lock_guard lk(c.process.mutex());
        std::lock_guard cpu(c.process.cpuMutex());
        if (Result rc = release(c.process, address)) return c.result(rc);
        // The key's word says that someone waits on it.
        if (!writeWord(c.process, key, 1)) return c.result(KERNELRESULT(InvalidCurrentMemory));
        queue(c, ArbiterWait::CondVar, address, key, tag);
    }
    c.result(awaitGrant(c, deadline, "svcWaitProcessWideKeyAtomic"));
}

void signalProcessWideKey(SvcCall& c) {
    const u64 key = c.regs[0];
    const s32 count = s32(c.regs[1]);
    std::lock_guard lk(c.process.mutex());
    std::lock_guard cpu(c.process.cpuMutex());
    auto& queue = c.process.arbiterQueue();
    auto onKey = [&](const GuestThread& t) { return t.condKey == key; };
    for (s32 woken = 0; count <= 0 || woken < count; woken++) {
        GuestThread* t = firstWaiter(queue, ArbiterWait::CondVar, onKey);
        if (t == nullptr) break;
        // The woken thread takes its mutex back: now if it is free, else once its owner lets go.
        u32 word = 0;
        if (!readWord(c.process, t->lockAddress, &word)) {
            grant(c.process, *t);
            t->grantResult = KERNELRESULT(InvalidCurrentMemory);
            continue;
        }
        if (word == 0) {
            writeWord(c.process, t->lockAddress, t->tag);
            grant(c.process, *t);
        } else {
            writeWord(c.process, t->lockAddress, word | HasWaiters);
            t->arbiter = ArbiterWait::Lock;
        }
    }
    if (firstWaiter(queue, ArbiterWait::CondVar, onKey) == nullptr) writeWord(c.process, key, 0);
    c.result(0);
}

}  // namespace nxemu::svc
