// The program's threads: each a thread of the simulated kernel, so that the virtual clock runs
// them one at a time as it runs the stand-in's; made, started, waiting, and ended with the process.
#include <unicorn/unicorn.h>

#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"
#include "process.hpp"

namespace nxemu {

namespace {
constinit thread_local GuestThread* tl_guest = nullptr;
constexpr u64 TlsSize = 0x200;
}  // namespace

GuestThread* currentGuestThread() { return tl_guest; }

GuestThread* Process::current() { return tl_guest; }

GuestThread* Process::threadOf(u32 handle) {
    if (handle == CurrentThreadHandle) return tl_guest;
    HandleEntry* e = m_handles.find(handle, HandleKind::Thread);
    return e != nullptr ? e->thread : nullptr;
}

GuestThread* Process::makeThread(u64 entry, u64 argument, u64 stackTop, int priority, int core) {
    auto t = std::make_unique<GuestThread>();
    t->process = this;
    t->id = m_nextThreadId++;
    t->entry = entry;
    t->argument = argument;
    t->stackTop = stackTop;
    t->priority = priority;
    t->core = core;
    HandleEntry entryRecord;
    entryRecord.kind = HandleKind::Thread;
    entryRecord.thread = t.get();
    auto handle = m_handles.add(entryRecord);
    if (!handle) return nullptr;
    t->handle = *handle;
    // Each thread's local storage on a page of its own, as the kernel hands out its slots.
    t->tls = m_nextTls;
    m_nextTls += PageSize;
    m_memory->map(t->tls, PageSize, MemState::ThreadLocal, PermReadWrite, m_memory->allocate(PageSize));
    static_assert(TlsSize <= PageSize);
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    t->wake = kernel.createEvent(false);
    t->exited = std::make_shared<EventObject>(kernel.createEvent(false));
    m_threads.push_back(std::move(t));
    return m_threads.back().get();
}

GuestThread* Process::createThread(u64 entry, u64 argument, u64 stackTop, int priority, int core) {
    GuestThread* t = makeThread(entry, argument, stackTop, priority, core);
    if (t == nullptr) return nullptr;
    initContext(*t);
    // The kernel watches no host stack of it: the program's stack is in its own memory.
    Handle kernelThread = 0;
    nxhost::Kernel::get().createThread(&kernelThread, &Process::threadEntry, t, true, 0, priority, core);
    t->kernelThread = kernelThread;
    return t;
}

void Process::startThread(GuestThread& t) {
    t.started = true;
    nxhost::Kernel::get().startThread(t.kernelThread);
}

void Process::threadEntry(void* arg) {
    auto* t = static_cast<GuestThread*>(arg);
    // What the emulator allocates is not the program's: its heap is the console's memory.
    const nxhost::heap::ProgramThread notProgram(false);
    tl_guest = t;
    try {
        t->process->runThread(*t);
    } catch (const ThreadEnds&) {
    }
    tl_guest = nullptr;
    std::lock_guard lk(t->process->m_mutex);
    t->finished = true;
    nxhost::Kernel::get().signal(t->exited->kernel);
    t->process->signalled(t->exited->kernel);
    // It may have been the last that could wake the others.
    t->process->checkCanGoOn();
}

void Process::exitProcess(int status) {
    {
        std::lock_guard lk(m_mutex);
        if (!m_terminating) {
            m_terminating = true;
            m_status = status;
        }
        for (auto& t : m_threads) nxhost::Kernel::get().signal(t->wake);
    }
    throw ThreadEnds{};
}

Result Process::waitKernel(GuestThread& t, const Handle* events, s32 count, u64 timeoutNs, s32* index) {
    constexpr s32 Most = 0x41;
    Handle handles[Most];
    bool clear[Most];
    for (s32 i = 0; i < count; i++) {
        handles[i] = events[i];
        clear[i] = false;
    }
    handles[count] = t.wake;
    clear[count] = true;
    const Result rc = nxhost::Kernel::get().wait(handles, clear, count + 1, timeoutNs, index, true);
    if (m_terminating) throw ThreadEnds{};
    return rc;
}

int Process::run() {
    startSampling();
    tl_guest = m_main;
    try {
        runThread(*m_main);
    } catch (const ThreadEnds&) {
    }
    {
        std::lock_guard lk(m_mutex);
        m_main->finished = true;
    }
    tl_guest = nullptr;
    endOtherThreads();
    return m_status;
}

void Process::endOtherThreads() {
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    std::vector<Handle> ends;
    {
        std::lock_guard lk(m_mutex);
        m_terminating = true;
        for (auto& t : m_threads) {
            if (t.get() == m_main) continue;
            kernel.signal(t->wake);
            if (t->started) ends.push_back(t->exited->kernel);
        }
    }
    for (Handle h : ends) {
        const bool clear = false;
        s32 index = 0;
        kernel.wait(&h, &clear, 1, UINT64_MAX, &index);
    }
    for (auto& t : m_threads) {
        if (t->kernelThread != 0) kernel.closeThread(t->kernelThread);
    }
    stopSampling();
}

}  // namespace nxemu
