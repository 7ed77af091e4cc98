#pragma once

// One service call: checks the fault table on entry, then that its service is open, and traces
// the outcome.

#include <switch/sf.h>
#include <switch/types.h>

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "format.hpp"
#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/results.hpp"
#include "nxhost/services.hpp"
#include "nxhost/trace.hpp"

namespace nxhost {

/** The service a call needs open, as the console's library checks it before it sends a request. */
class ServiceRef {
public:
    /** Open under @p name. */
    constexpr explicit ServiceRef(const char* name) : m_name(name) {}
    /** Open under a name chosen when it was initialised (its type): @p isOpen tells. */
    constexpr explicit ServiceRef(bool (*isOpen)()) : m_open(isOpen) {}
    /** The one behind a session the caller holds, open while the session is. */
    constexpr explicit ServiceRef(const ::Service* session) : m_session(session), m_bySession(true) {}

    bool open() const {
        if (m_bySession) return m_session != nullptr && m_session->session != INVALID_HANDLE;
        if (m_open != nullptr) return m_open();
        return Console::get().services().isOpen(m_name);
    }

private:
    const char* m_name = nullptr;
    bool (*m_open)() = nullptr;
    const ::Service* m_session = nullptr;
    bool m_bySession = false;
};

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

    /** A call that needs @p service open; failure() answers NotInitialized while it is not. */
    Call(const char* op, ServiceRef service, std::string_view path = {}) : Call(op, path) { m_service = service; }

    template <class PathFn, class = std::enable_if_t<std::is_invocable_r_v<std::string, PathFn&>>>
    Call(const char* op, ServiceRef service, PathFn&& path) : Call(op, std::forward<PathFn>(path)) {
        m_service = service;
    }

    /** Whether anything may need a call's key or arguments: a fault rule, or the trace. */
    static bool observed() {
        Console& c = Console::get();
        return c.faults().any() || c.trace().active();
    }

    /** Non-zero when a fault rule makes this call fail with that result. */
    Result injected() const { return m_effect.result; }

    /** Non-zero when the call fails before its service sees it: a fault rule, or the service not open. */
    Result failure() const {
        if (Result rc = injected()) return rc;
        return serviceClosed();
    }

    /** PLATFORM_RESULT(NotInitialized) when the call's service is not open, else 0. */
    Result serviceClosed() const {
        return m_service && !m_service->open() ? PLATFORM_RESULT(NotInitialized) : 0;
    }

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
    std::optional<ServiceRef> m_service;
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
