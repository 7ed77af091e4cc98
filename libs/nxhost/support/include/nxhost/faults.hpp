#pragma once

#include <switch/result.h>
#include <switch/types.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nxhost/operations.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

/** The result an injected failure returns unless the rule names another. */
inline constexpr Result InjectedFailure = MAKERESULT(Module_Libnx, NxhostError_Injected);

/** A short read's size: one byte fewer than asked, unless the rule gives a number of bytes. */
inline constexpr u64 OneByteShort = UINT64_MAX;

/**
 * Makes a service operation fail: the calls of @c op whose path matches the
 * glob @c pathPattern (empty: any call), counted from 1; @c occurrence 0
 * fails every such call, n fails the n-th only, and with @c andAfter the
 * n-th and every later one.
 *
 * With @c shortRead a read (fsFileRead) does not fail but succeeds with
 * fewer bytes than asked: at most @c shortReadBytes, or one byte fewer
 * with OneByteShort.
 */
struct FaultRule {
    std::string op;
    std::string pathPattern;
    u32 occurrence = 0;
    bool andAfter = false;
    Result result = InjectedFailure;
    bool shortRead = false;
    u64 shortReadBytes = OneByteShort;
};

/** What the rules do to one call: fail it with @c result, or, for a read, cut it short. */
struct FaultEffect {
    Result result = 0;
    bool shortRead = false;
    u64 shortReadBytes = OneByteShort;

    /** How many of @p asked bytes a read delivers. */
    u64 readSize(u64 asked) const {
        if (!shortRead) return asked;
        if (shortReadBytes == OneByteShort) return asked == 0 ? 0 : asked - 1;
        return shortReadBytes < asked ? shortReadBytes : asked;
    }
};

/**
 * Parses "OP[:PATTERN][@N[+]][=RESULT]", where RESULT is a number, or
 * "short" or "short:N" for a read; returns nothing and sets @p error if
 * malformed or OP is none of knownOperations() (operations.hpp) nor of
 * @p added. A rule for one of @p added takes no PATTERN and, without
 * RESULT, fails the call with that operation's own result.
 */
std::optional<FaultRule> parseFaultRule(std::string_view text, std::string* error,
                                        const AddedOperations* added = nullptr);

class Faults {
public:
    void add(FaultRule rule);
    void clear();
    /** Counts the call against every rule; returns what the first rule that hits does to it. */
    FaultEffect check(std::string_view op, std::string_view path) {
        return check(op, [path] { return std::string(path); });
    }
    /** The same, with the path made by @p path() only when a rule for @p op has a pattern to match. */
    template <class PathFn>
    FaultEffect check(std::string_view op, PathFn&& path);
    /** Whether there is any rule: every call asks, so it asks without the lock. */
    bool any() const { return m_count.load(std::memory_order_acquire) != 0; }

private:
    struct Entry {
        FaultRule rule;
        u32 seen = 0;
    };
    static bool matches(const std::string& pattern, const std::string& path);

    std::mutex m_mutex;
    std::vector<Entry> m_rules;
    std::atomic<size_t> m_count{0};
};

template <class PathFn>
FaultEffect Faults::check(std::string_view op, PathFn&& path) {
    if (!any()) return {};
    std::lock_guard lk(m_mutex);
    FaultEffect effect;
    std::string p;
    bool made = false;
    for (Entry& e : m_rules) {
        if (e.rule.op != op) continue;
        if (!e.rule.pathPattern.empty()) {
            if (!made) {
                p = path();
                made = true;
            }
            if (!matches(e.rule.pathPattern, p)) continue;
        }
        e.seen++;
        const u32 n = e.rule.occurrence;
        const bool hit = n == 0 || e.seen == n || (e.rule.andAfter && e.seen > n);
        if (hit && effect.result == 0 && !effect.shortRead) {
            if (e.rule.shortRead) {
                effect.shortRead = true;
                effect.shortReadBytes = e.rule.shortReadBytes;
            } else {
                effect.result = e.rule.result;
            }
        }
    }
    return effect;
}

}  // namespace nxhost
