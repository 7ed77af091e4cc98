// The floor under every frame: a memset of one framebuffer (448 × 720 pixels of two bytes), for the
// benchmarks to stand beside and the instruction counts to divide by.
#pragma once

#include <switch.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {

inline constexpr size_t FramebufferBytes = 448 * 720 * 2;  // 688,128

/** A framebuffer's worth of bytes, written whole by each fill(). */
class MemsetBuffer {
public:
    MemsetBuffer() : m_bytes(FramebufferBytes) {}

    void fill() {
        std::memset(m_bytes.data(), m_value++, m_bytes.size());
        // Read back through a volatile, or the stores may go as dead.
        volatile u8* escape = m_bytes.data();
        (void)escape[m_bytes.size() / 2];
    }

private:
    std::vector<u8> m_bytes;
    u8 m_value = 0;
};

/** The calling thread's CPU time, the clock of Google Benchmark's CPU column. */
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

/**
 * The thread's CPU seconds per memset of a framebuffer, timed now: the median of batches, so that
 * a frame's benchmark can divide by a floor measured under the same load as its own frames.
 */
inline double memsetSeconds() {
    static MemsetBuffer buffer;
    constexpr int Batches = 21, PerBatch = 50;
    double batches[Batches];
    for (double& seconds : batches) {
        const double start = threadSeconds();
        for (int i = 0; i < PerBatch; i++) buffer.fill();
        seconds = (threadSeconds() - start) / PerBatch;
    }
    std::nth_element(batches, batches + Batches / 2, batches + Batches);
    return batches[Batches / 2];
}

}  // namespace bench
