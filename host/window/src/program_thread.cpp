/*
 * Runs the program's main function on a thread of its own and lets another thread watch for its
 * end. The ended flag and the status are written under one lock, so a caller that sees the end
 * also reads the final status. The end callback comes last, when ended() is already true.
 */
#include "velkorhost/program_thread.hpp"

#include "nxhost/console.hpp"

namespace velkorhost {

ProgramThread::~ProgramThread() {
    // A thread still running at destruction belongs to a process that is ending anyway.
    if (m_thread.joinable()) m_thread.detach();
}

void ProgramThread::start(ProgramMain programMain, std::vector<std::string> args, std::function<void()> onEnd) {
    m_args = std::move(args);
    m_thread = std::thread([this, programMain, onEnd = std::move(onEnd)] { run(programMain, onEnd); });
}

void ProgramThread::run(ProgramMain programMain, std::function<void()> onEnd) {
    // The pointers refer to the strings in m_args, which must stay unchanged while the program
    // runs. The closing null is not counted in argc.
    std::vector<char*> argv;
    for (std::string& a : m_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = nxhost::runApplication(int(m_args.size()), argv.data(), programMain);
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_status = status;
    }
    m_endedChanged.notify_all();
    if (onEnd) onEnd();
}

bool ProgramThread::ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

int ProgramThread::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool ProgramThread::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_endedChanged.wait_for(lock, timeout, [this] { return m_ended; });
}

void ProgramThread::join() {
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace velkorhost
