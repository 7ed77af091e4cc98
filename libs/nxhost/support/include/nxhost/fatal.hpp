#pragma once

// The end of a process through the fatal-error screen, shared by fatalThrow and the heap's budget,
// and the status it ends with.

#include <switch/types.h>

#include <cstddef>

namespace nxhost {

/** The exit status of a process that ended through fatalThrow. */
inline constexpr int FatalExitStatus = 70;

/** Writes @p err as the fatal-error screen words it, a whole line, into @p out. Allocates nothing. */
void formatFatalResult(char* out, size_t size, Result err) noexcept;

/**
 * What the program printed goes out first, then @p line (a whole line, its line feed included)
 * on stderr, then the process ends with FatalExitStatus. Allocates nothing: the heap's budget
 * ends the process from inside an allocation.
 */
[[noreturn]] void endFatally(const char* line) noexcept;

}  // namespace nxhost
