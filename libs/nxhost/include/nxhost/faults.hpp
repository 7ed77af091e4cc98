#pragma once

#include <switch/result.h>
#include <switch/types.h>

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
    Result check(std::string_view op, std::string_view path);

private:
    struct Entry {
        FaultRule rule;
        u32 seen = 0;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_rules;
};

}  // namespace nxhost
