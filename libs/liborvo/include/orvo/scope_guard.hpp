// ScopeGuard: runs a callable when it leaves scope.
#pragma once

#include <utility>

namespace orvo::hlp {

/** Runs a callable when it leaves scope, unless dismissed. */
template <typename F>
class ScopeGuard {
public:
    explicit ScopeGuard(F f) : m_f(std::move(f)) {}
    ~ScopeGuard() {
        if (!m_canceled) m_f();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    void dismiss() { m_canceled = true; }

private:
    F m_f;
    bool m_canceled = false;
};

}  // namespace orvo::hlp
