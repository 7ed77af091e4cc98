#pragma once

// One service call: checks the fault table on entry and traces the outcome.

#include <switch/types.h>

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/services.hpp"
#include "nxhost/trace.hpp"

namespace nxhost {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

class Call {
public:
    /** @p path is what fault rules match against: a path, or a service and command. */
    explicit Call(const char* op, std::string_view path = {}) : m_op(op) {
        Kernel::noteStackDepth(op);
        m_effect = Console::get().faults().check(op, [path] { return std::string(path); });
    }

    /** The same, with the path made by @p path() only when a fault rule has to match it. */
    template <class PathFn, class = std::enable_if_t<std::is_invocable_r_v<std::string, PathFn&>>>
    Call(const char* op, PathFn&& path) : m_op(op) {
        Kernel::noteStackDepth(op);
        m_effect = Console::get().faults().check(op, path);
    }

    /** Whether anything may need a call's key or arguments: a fault rule, or the trace. */
    static bool observed() {
        Console& c = Console::get();
        return c.faults().any() || c.trace().active();
    }

    /** Non-zero when a fault rule makes this call fail with that result. */
    Result injected() const { return m_effect.result; }

    /** How many of @p asked bytes a read delivers: fewer when a rule cuts it short. */
    u64 readSize(u64 asked) const { return m_effect.readSize(asked); }

    Result done(Result rc) { return done(rc, [] { return std::string(); }); }

    template <class Args>
    Result done(Result rc, Args&& args) {
        Trace& t = Console::get().trace();
        if (t.active()) t.record(m_op, args(), rc, true);
        return rc;
    }

    template <class Args>
    void doneVoid(Args&& args) {
        Trace& t = Console::get().trace();
        if (t.active()) t.record(m_op, args(), 0, false);
    }
    void doneVoid() { doneVoid([] { return std::string(); }); }

private:
    heap::StandInCode m_standIn;  // first in, last out: the whole call is the stand-in's
    const char* m_op;
    FaultEffect m_effect;
};

/** A service's Initialize as operation @p op: opens @p name, which needs a service-manager session. */
inline Result openServiceCall(const char* op, std::string_view name) {
    Call call(op);
    if (Result rc = call.injected()) return call.done(rc);
    return call.done(Console::get().services().open(name));
}

/** A service's Exit as operation @p op. */
inline void closeServiceCall(const char* op, std::string_view name) {
    Call call(op);
    Console::get().services().close(name);
    call.doneVoid();
}

}  // namespace nxhost
