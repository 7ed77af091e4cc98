#pragma once

// The demo run's service calls, each made to fail in a run of its own: which runs there are, what
// each must end with, and a pool that runs them side by side.

#include <switch/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace failpoints {

/** One line of --trace: "[nx] op(args) -> 0xRESULT", or without a result for calls that cannot fail. */
struct TracedCall {
    std::string op;
    std::string args;
    bool hasResult = false;
};

std::vector<TracedCall> parseTrace(const std::string& err);

/** How the overlay must end when a call fails. */
enum class OnFailure {
    GoesOn,
    /** The fatal-error screen with the call's own result: the services the start hook opens, and
        the display, layer, layer stacks and fonts the renderer sets up (not the Z-order query nor
        the system language, which it gets by without). */
    Fatal,
    /** The fatal-error screen with another result: a service-manager session that fails, when
        what it wraps opens a service that must be had, which then cannot be opened. */
    FatalThroughWhatFollows,
};

/** How the overlay must end when @p calls[i] fails. */
OnFailure onFailure(const std::vector<TracedCall>& calls, size_t i);

/** A run: the @c index-th call of @c op fails, and with @c fromThenOn every later one too. */
struct FailCase {
    std::string op;
    u32 index = 1;
    bool fromThenOn = false;
    /** The first call this run fails that must end the overlay, as the run without failures made it; GoesOn for none.
        The calls the start-up makes come before those that could change its course. */
    OnFailure expected = OnFailure::GoesOn;
    /** Whether the home menu ends with its input: not when the input system's requests fail from
        after the one that blocked it up to the one that gave it back, as nothing can then. */
    bool inputBack = true;

    /** The --fail rule, e.g. "fsDirRead@3" or "fsDirRead@3+". */
    std::string rule() const;
};

/** Every call of @p calls that can fail, once and from then on, by operation and index. */
std::vector<FailCase> everyFailCase(const std::vector<TracedCall>& calls);

/**
 * A deterministic part of @p all: for each operation and way, its first and last call and calls
 * spread evenly between, at most @p perOperation in all.
 */
std::vector<FailCase> sample(const std::vector<FailCase>& all, size_t perOperation);

/** How many runs go side by side: VELKOR_JOBS when set, else the CPU count. */
unsigned parallelRuns();

/** Calls @p run(i) for every i below @p count, on @p jobs threads; returns once all are done. */
void forEachInParallel(size_t count, unsigned jobs, const std::function<void(size_t)>& run);

}  // namespace failpoints
