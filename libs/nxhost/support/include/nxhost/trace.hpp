#pragma once

#include <switch/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nxhost {

/** One service call as the simulated console saw it. */
struct TraceRecord {
    std::string op;
    std::string args;
    Result result = 0;
    bool hasResult = true;  // false for operations that return nothing
};

/**
 * The log of service calls: printed to stderr with --trace, and captured in
 * memory for tests that check which calls were made and in what order.
 */
class Trace {
public:
    void setPrint(bool print);
    void setCapture(bool capture);
    bool active() const { return m_print || m_capture; }

    void record(std::string_view op, std::string args, Result result, bool hasResult);
    std::vector<TraceRecord> records() const;
    /** The names of the captured calls, in order. */
    std::vector<std::string> ops() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    bool m_print = false;
    bool m_capture = false;
    std::vector<TraceRecord> m_records;
};

}  // namespace nxhost
