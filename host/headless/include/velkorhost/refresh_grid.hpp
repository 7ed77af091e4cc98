#pragma once

#include <switch/types.h>

namespace velkorhost {

/** The simulated display's refreshes: 60 a second from the clock's start, each on a whole nanosecond. */
inline constexpr u64 RefreshRate = 60;

/** When the @p k-th refresh comes, in nanoseconds since the clock started. */
constexpr u64 refreshAt(u64 k) { return k * 1'000'000'000 / RefreshRate; }

/** The last refresh at or before @p ns. */
constexpr u64 refreshBy(u64 ns) {
    u64 k = ns / 1'000'000'000 * RefreshRate + ns % 1'000'000'000 * RefreshRate / 1'000'000'000;
    while (refreshAt(k + 1) <= ns) k++;
    while (k > 0 && refreshAt(k) > ns) k--;
    return k;
}

}  // namespace velkorhost
