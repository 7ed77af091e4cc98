#pragma once

#include <switch/result.h>
#include <switch/types.h>

#include <mutex>
#include <optional>

#include "nxhost/services.hpp"

namespace nxhost {

/**
 * A service opened under the name of a type asked for (the display's vi:u, vi:s or vi:m; the
 * fonts' pl:u or pl:s). The first open picks the type; a later one, whatever it asks for,
 * counts another user of the service already open, and the last close forgets the type.
 */
template <class Type>
class TypedService {
public:
    using NameOf = const char* (*)(Type);
    explicit TypedService(NameOf nameOf) : m_nameOf(nameOf) {}

    /** Opens the service as @p type, or as the type it is open as already. */
    Result open(Services& services, Type type) {
        std::lock_guard lk(m_mutex);
        const Result rc = services.open(m_nameOf(m_type.value_or(type)));
        if (R_SUCCEEDED(rc) && !m_type) m_type = type;
        return rc;
    }

    void close(Services& services) {
        std::lock_guard lk(m_mutex);
        if (!m_type) return;
        services.close(m_nameOf(*m_type));
        if (!services.isOpen(m_nameOf(*m_type))) m_type.reset();
    }

    /** The type it was opened as; nothing while it is closed. */
    std::optional<Type> type() const {
        std::lock_guard lk(m_mutex);
        return m_type;
    }

    bool isOpen(const Services& services) const {
        std::lock_guard lk(m_mutex);
        return m_type && services.isOpen(m_nameOf(*m_type));
    }

private:
    const NameOf m_nameOf;
    mutable std::mutex m_mutex;
    std::optional<Type> m_type;
};

}  // namespace nxhost
