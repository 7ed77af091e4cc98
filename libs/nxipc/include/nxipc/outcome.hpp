#pragma once

// A value, or the sentence that says why there is none.

#include <optional>
#include <string>
#include <utility>

namespace nxipc {

/** Why a message could not be read or written. */
struct Fault {
    std::string message;
};

template <class T>
class Outcome {
public:
    Outcome(T value) : m_value(std::move(value)) {}
    Outcome(Fault fault) : m_fault(std::move(fault.message)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& operator*() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T* operator->() { return &*m_value; }
    /** Empty when there is a value. */
    const std::string& fault() const { return m_fault; }

private:
    std::optional<T> m_value;
    std::string m_fault;
};

}  // namespace nxipc
