#pragma once

#include <switch/result.h>
#include <switch/types.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nxhost {

/** The result an injected failure returns unless the rule names another. */
inline constexpr Result InjectedFailure = MAKERESULT(Module_Libnx, 999);

/**
 * Makes a service operation fail: the calls of @c op whose path matches the
 * glob @c pathPattern (empty: any call), counted from 1; @c occurrence 0
 * fails every such call, n fails the n-th only, and with @c andAfter the
 * n-th and every later one.
 */
struct FaultRule {
    std::string op;
    std::string pathPattern;
    u32 occurrence = 0;
    bool andAfter = false;
    Result result = InjectedFailure;
};

/** Parses "OP[:PATTERN][@N[+]][=RESULT]"; returns nothing and sets @p error if malformed. */
std::optional<FaultRule> parseFaultRule(std::string_view text, std::string* error);

class Faults {
public:
    void add(FaultRule rule);
    void clear();
    /** Counts the call against every rule; returns the result to fail with, or 0. */
    Result check(std::string_view op, std::string_view path) {
        return check(op, [path] { return std::string(path); });
    }
    /** The same, with the path made by @p path() only when a rule for @p op has a pattern to match. */
    template <class PathFn>
    Result check(std::string_view op, PathFn&& path);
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
Result Faults::check(std::string_view op, PathFn&& path) {
    if (!any()) return 0;
    std::lock_guard lk(m_mutex);
    Result fail = 0;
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
        if (hit && fail == 0) fail = e.rule.result;
    }
    return fail;
}

}  // namespace nxhost
