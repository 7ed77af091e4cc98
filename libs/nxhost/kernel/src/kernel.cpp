// The simulated kernel: the one kernel, its reset, the virtual or real clock, and the threads
// it runs attached from outside. Its objects each have their file: events.cpp, scheduler.cpp,
// frame_waits.cpp, threads.cpp, mutexes.cpp, periodic.cpp; what they share is kernel_state.hpp.
#include <cstdio>
#include <cstdlib>

#include "kernel_state.hpp"
#include "nxhost/heap.hpp"

namespace nxhost {

constinit thread_local Kernel::SimThread* tl_self = nullptr;

Kernel& Kernel::get() {
    // Never destroyed: simulated threads may still run while the process exits.
    static Kernel* kernel = new Kernel();
    return *kernel;
}

Kernel::~Kernel() = default;

void Kernel::abortWith(const std::string& why) {
    std::fprintf(stderr, "nxhost: %s\n", why.c_str());
    std::fflush(stderr);
    std::abort();
}

void Kernel::reset(ClockMode mode) {
    Lock lk(m_mutex);
    for (auto& t : m_simThreads) {
        if (!t->finished) {
            lk.unlock();
            abortWith("kernel reset while a simulated thread is alive");
        }
    }
    stopTicker(lk);
    for (auto& [handle, obj] : m_threads) obj->joinOs();
    m_threads.clear();
    m_closedThreads.clear();
    m_events.clear();
    m_simThreads.clear();
    m_mutexWaiters.clear();
    m_periodics.clear();
    m_runQueue.clear();
    m_running = nullptr;
    m_nextHandle = 1;
    m_nextSimId = 1;
    m_virtualNow = 0;
    m_realStart = std::chrono::steady_clock::now();
    m_mode = mode;
    m_frameHolds = FrameHolds{};
    m_frameHoldCap = FrameHoldCap;
    m_frameHoldHook = nullptr;
    tl_self = nullptr;
}

u64 Kernel::nowNs() {
    Lock lk(m_mutex);
    return nowLocked();
}

u64 Kernel::nowLocked() const {
    if (m_mode == ClockMode::Virtual) return m_virtualNow;
    return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_realStart)
                   .count());
}

Kernel::SimThread* Kernel::self() const {
    return tl_self;
}

bool Kernel::currentThreadAttached() const {
    return tl_self != nullptr && !tl_self->finished;
}

void Kernel::attachCurrentThread() {
    Lock lk(m_mutex);
    if (currentThreadAttached()) return;
    auto sim = std::make_unique<SimThread>();
    sim->id = m_nextSimId++;
    sim->program = heap::onProgramThread();
    tl_self = sim.get();
    m_simThreads.push_back(std::move(sim));
    if (m_mode == ClockMode::Virtual) {
        if (m_running == nullptr) {
            m_running = tl_self;
        } else {
            makeRunnableLocked(tl_self);
            waitForBatonLocked(lk, tl_self);
        }
    }
}

void Kernel::detachCurrentThread() {
    Lock lk(m_mutex);
    SimThread* t = self();
    if (t == nullptr || t->finished) return;
    t->finished = true;
    tl_self = nullptr;
    m_settled.notify_all();
    if (m_mode == ClockMode::Virtual && m_running == t) passBatonLocked();
    forgetLocked(t);
}

void Kernel::forgetLocked(SimThread* t) {
    // Every hand-off and every step of the clock looks at each thread kept, so a finished one
    // is dropped: a process that starts programs again and again would slow down with each.
    std::erase_if(m_simThreads, [t](const std::unique_ptr<SimThread>& kept) { return kept.get() == t; });
}

}  // namespace nxhost
