// The run's end when the program can never go on: each of its threads waits for ever on what
// only another of them could end. The simulated kernel's own check does not see it: hid's input
// driver and a script's steps keep its clock going, though neither can end such a wait.
#include <cstdio>

#include "nxemu/kernel_results.hpp"
#include "nxhost/kernel.hpp"
#include "process.hpp"

namespace nxemu {

namespace {

std::string hex(u64 value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string describe(const GuestThread& t) {
    std::string line = "thread " + hex(t.handle) + " in " + t.forever.call;
    if (t.forever.arbiter) {
        // A condition variable's waiter that was signalled waits for its mutex now.
        if (t.arbiter == ArbiterWait::CondVar) return line + " for the condition variable at " + hex(t.condKey);
        return line + " for the mutex at " + hex(t.lockAddress);
    }
    if (t.forever.handles.empty()) return line + " on no handle";
    line += " on";
    for (size_t i = 0; i < t.forever.handles.size(); i++) line += (i ? ", " : " ") + hex(t.forever.handles[i]);
    return line;
}

}  // namespace

void Process::waitsForever(GuestThread& t, ForeverWait wait) {
    t.forever = std::move(wait);
    checkCanGoOn();
}

void Process::signalled(Handle event) {
    // Cleared before the waiter has looked, the event would not show that it was woken.
    for (auto& t : m_threads) {
        for (Handle e : t->forever.events) {
            if (e == event) t->forever = {};
        }
    }
}

bool Process::stuck(const GuestThread& t) {
    if (t.forever.call == nullptr) return false;
    if (t.forever.arbiter) return !t.granted;
    if (t.cancelled) return false;
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    for (Handle e : t.forever.events) {
        if (kernel.isSignalled(e)) return false;
    }
    return true;
}

void Process::checkCanGoOn() {
    if (m_terminating) return;
    std::string waits;
    for (auto& t : m_threads) {
        if (!t->started || t->finished) continue;
        if (!stuck(*t)) return;
        waits += (waits.empty() ? "" : "; ") + describe(*t);
    }
    if (waits.empty()) return;
    // The console has no result for it, it would hang: the kernel's "invalid state" stands for it.
    crash(KERNELRESULT(InvalidState),
          "every thread of the program waits for ever on what only another of them could end: " + waits);
}

}  // namespace nxemu
