/*
 * Writes recorded calls to stderr, keeps them in memory, or both, as two independent switches say.
 * One mutex covers the switches and the list, so printed lines and captured records follow the
 * same order.
 */
#include "nxhost/trace.hpp"

#include <cstdio>

namespace nxhost {

void Trace::setPrint(bool print) {
    std::lock_guard lk(m_mutex);
    m_print = print;
}

void Trace::setCapture(bool capture) {
    std::lock_guard lk(m_mutex);
    m_capture = capture;
}

void Trace::record(std::string_view op, std::string args, Result result, bool hasResult) {
    std::lock_guard lk(m_mutex);
    if (m_print) {
        if (hasResult) {
            std::fprintf(stderr, "[nx] %.*s(%s) -> 0x%X\n", int(op.size()), op.data(), args.c_str(), result);
        } else {
            std::fprintf(stderr, "[nx] %.*s(%s)\n", int(op.size()), op.data(), args.c_str());
        }
    }
    // args is moved only here, after printing has used it.
    if (m_capture) m_records.push_back(TraceRecord{std::string(op), std::move(args), result, hasResult});
}

std::vector<TraceRecord> Trace::records() const {
    std::lock_guard lk(m_mutex);
    // Returns a copy made under the lock, so the caller can read it while calls are still being
    // recorded.
    return m_records;
}

std::vector<std::string> Trace::ops() const {
    std::lock_guard lk(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_records.size());
    for (const auto& r : m_records) out.push_back(r.op);
    return out;
}

void Trace::clear() {
    std::lock_guard lk(m_mutex);
    m_records.clear();
}

}  // namespace nxhost
