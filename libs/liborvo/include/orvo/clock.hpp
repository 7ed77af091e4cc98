// SystemClock: the platform clock the framework's animations read.
#pragma once

#include <switch.h>

#include <chrono>

namespace orvo::hlp {

/** The platform clock, as a time point of nanoseconds; the host steps it in tests and headless runs. */
struct SystemClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<SystemClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept { return time_point(duration(armTicksToNs(armGetSystemTick()))); }
};

}  // namespace orvo::hlp
