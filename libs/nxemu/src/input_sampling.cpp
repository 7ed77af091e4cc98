// hid's input driver: on the console it writes the controllers into hid's shared memory on its
// own, whatever the program does; here a kernel thread on a periodic signal, so that on the
// virtual clock the samples fall at the same moments in every run.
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
    m_samplingTick = kernel.createEvent(true);
    m_samplingStop = kernel.createEvent(false);
    kernel.createThread(&m_samplingThread, &Process::samplingEntry, this, false, SamplingStack, SamplingPriority,
                        nxhost::DefaultCore);
    kernel.startThread(m_samplingThread);
    m_samplingPeriodic = kernel.addPeriodicSignal(InputSamplingPeriodNs, 1, m_samplingTick);
}

void Process::stopSampling() {
    if (m_samplingThread == 0) return;
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    kernel.removePeriodicSignal(m_samplingPeriodic);
    kernel.signal(m_samplingStop);
    kernel.joinThread(m_samplingThread);
    kernel.closeThread(m_samplingThread);
    kernel.close(m_samplingTick);
    kernel.close(m_samplingStop);
    m_samplingThread = 0;
}

void Process::samplingEntry(void* arg) {
    auto* process = static_cast<Process*>(arg);
    const nxhost::heap::ProgramThread notProgram(false);
    nxhost::Kernel& kernel = nxhost::Kernel::get();
    const Handle events[2] = {process->m_samplingStop, process->m_samplingTick};
    const bool clear[2] = {false, true};
    for (;;) {
        s32 index = 0;
        kernel.wait(events, clear, 2, UINT64_MAX, &index);
        if (index == 0) return;
        nxserve::hidmem::sampleAll();
    }
}

}  // namespace nxemu
