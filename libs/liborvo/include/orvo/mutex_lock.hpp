// MutexLock: a platform mutex held for a scope, as the frame loop and the event poller take it.
#pragma once

#include <switch.h>

namespace orvo::impl {

/** Holds a platform mutex while in scope; a null mutex is not locked. */
class MutexLock {
public:
    explicit MutexLock(Mutex* mutex) : m_mutex(mutex) {
        if (m_mutex != nullptr) mutexLock(m_mutex);
    }
    ~MutexLock() {
        if (m_mutex != nullptr) mutexUnlock(m_mutex);
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex* m_mutex;
};

}  // namespace orvo::impl
