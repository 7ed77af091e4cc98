// hid's input driver: on the console it writes the controllers into hid's shared memory on its
// own, whatever the program does; here a kernel thread that sleeps to each sample's moment, so
// that on the virtual clock the samples fall at the same moments in every run.
#include <algorithm>

#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"
#include "nxserve/hid_memory.hpp"
#include "process.hpp"

namespace nxemu {

namespace {
constexpr size_t SamplingStack = 0x4000;
/** Above the program's threads, as the console's input driver runs in a process of its own. */
constexpr int SamplingPriority = 0x10;
}  // namespace

void Process::startSampling() {
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    m_samplingStop = kernel.createEvent(false);
    m_samplingStart = kernel.nowNs();
    kernel.createThread(&m_samplingThread, &Process::samplingEntry, this, false, SamplingStack, SamplingPriority,
                        nxhost::DefaultCore);
    kernel.startThread(m_samplingThread);
}

void Process::stopSampling() {
    if (m_samplingThread == 0) return;
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    kernel.signal(m_samplingStop);
    kernel.joinThread(m_samplingThread);
    kernel.closeThread(m_samplingThread);
    kernel.close(m_samplingStop);
    m_samplingThread = 0;
}

/*
 * A time-out rather than a periodic signal: at a moment shared with a script's step and the
 * program's own waits, the threads due then run in the order they were made, so the script's
 * input of that moment is in the sample the program reads then, as the PC build reads it.
 */
void Process::samplingEntry(void* arg) {
    auto* process = static_cast<Process*>(arg);
    const nxhost::heap::ProgramThread notProgram(false);
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    const bool clear = false;
    for (u64 sample = 1;; sample++) {
        const u64 now = kernel.nowNs();
        // Behind on the real clock: the samples missed are missed, as the driver's would be.
        sample = std::max(sample, (now - process->m_samplingStart) / InputSamplingPeriodNs);
        const u64 due = process->m_samplingStart + sample * InputSamplingPeriodNs;
        s32 index = 0;
        if (due > now && kernel.wait(&process->m_samplingStop, &clear, 1, due - now, &index) == 0) return;
        if (kernel.isSignalled(process->m_samplingStop)) return;
        nxserve::hidmem::sampleAll();
    }
}

}  // namespace nxemu
