#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velkorhost/program_main.hpp"

namespace velkorhost {

/**
 * The program on an OS thread of its own, attached to the simulated kernel
 * as the process's main thread, so that the front end keeps the process's
 * first thread for its window.
 */
class ProgramThread {
public:
    ProgramThread() = default;
    ~ProgramThread();
    ProgramThread(const ProgramThread&) = delete;
    ProgramThread& operator=(const ProgramThread&) = delete;

    /** Starts @p programMain with @p args (argv[0] first); @p onEnd runs on the program's thread at its end. */
    void start(ProgramMain programMain, std::vector<std::string> args, std::function<void()> onEnd);

    bool ended() const;
    /** The program's status; 0 until it has ended. */
    int status() const;
    /** Waits up to @p timeout for the end; true when the program has ended. */
    bool waitFor(std::chrono::milliseconds timeout);
    /** Waits for the thread; only once the program has ended. */
    void join();

private:
    void run(ProgramMain programMain, std::function<void()> onEnd);

    std::vector<std::string> m_args;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_endedChanged;
    bool m_ended = false;
    int m_status = 0;
};

}  // namespace velkorhost
