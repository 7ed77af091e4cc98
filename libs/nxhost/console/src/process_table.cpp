/*
 * Tracks the running programs as a list of process id and program id pairs, filled at construction
 * from the SD card's boot flags and the configuration, then changed by launching, starting and
 * terminating. A launch is refused for a program already running, one without launchable files or
 * one over the module limit; a start skips the last two checks and hands back the existing process
 * id instead of refusing. Methods ending in Locked expect the caller to hold the mutex.
 */
#include "nxhost/process_table.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "format.hpp"
#include "nxhost/sdcard.hpp"

namespace nxhost {

namespace {

/** A directory name of exactly 16 hex digits, in either case, as a program id. */
std::optional<u64> parseProgramDir(std::string_view name) {
    // Sixteen digits of four bits each fill a u64 exactly, so the shift below loses nothing.
    if (name.size() != 16) return std::nullopt;
    u64 id = 0;
    for (char c : name) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        id = id << 4 | u64(digit);
    }
    return id;
}

// Pads to 16 uppercase digits whatever the directory's own spelling: 0x1A ends in
// 000000000000001A.
std::string programDir(u64 programId) { return format("/atmosphere/contents/%016lX", programId); }

}  // namespace

ProcessTable::ProcessTable(const ConsoleConfig& config, SdCard& sd) : m_sd(sd), m_moduleLimit(config.moduleLimit) {
    std::lock_guard lk(m_mutex);
    bootLocked(config);
}

void ProcessTable::bootLocked(const ConsoleConfig& config) {
    // The order of additions decides the process ids, so the home menu gets the first.
    addLocked(HomeMenuProgramId);

    // boot2 starts the flagged programs; ascending ids keep the process ids the same from run to run.
    std::vector<u64> flagged;
    for (const std::string& name : m_sd.list("/atmosphere/contents", true, false)) {
        std::optional<u64> id = parseProgramDir(name);
        if (!id) continue;
        if (m_sd.kind(programDir(*id) + "/flags/boot2.flag") == SdCard::Kind::File) flagged.push_back(*id);
    }
    std::sort(flagged.begin(), flagged.end());
    // Names that differ only in case name one program.
    flagged.erase(std::unique(flagged.begin(), flagged.end()), flagged.end());
    // Like boot2 itself, the start-up launches are subject to the module limit.
    for (u64 id : flagged) launchLocked(id, nullptr);

    // Configured programs bypass the launch checks, and coming after the flagged ones they take no
    // room from those; they still count towards the limit for later launches.
    for (u64 id : config.running) {
        if (findLocked(id) == nullptr) addLocked(id);
    }
    if (config.application) {
        // Set only after the boot launches, so a flagged application was held to the module limit
        // there; if refused, it is added here.
        m_application = *config.application;
        if (findLocked(*m_application) == nullptr) addLocked(*m_application);
    }
}

bool ProcessTable::isLaunchable(u64 programId) const {
    const std::string dir = programDir(programId);
    return m_sd.kind(dir + "/exefs.nsp") == SdCard::Kind::File ||
           m_sd.kind(dir + "/exefs") == SdCard::Kind::Directory;
}

bool ProcessTable::isRunning(u64 programId) const {
    std::lock_guard lk(m_mutex);
    return findLocked(programId) != nullptr;
}

std::optional<u64> ProcessTable::processId(u64 programId) const {
    std::lock_guard lk(m_mutex);
    const RunningProgram* p = findLocked(programId);
    if (p == nullptr) return std::nullopt;
    return p->processId;
}

std::optional<u64> ProcessTable::applicationProcessId() const {
    std::lock_guard lk(m_mutex);
    if (!m_application) return std::nullopt;
    // Terminating the application leaves m_application set, so this finds nothing until the
    // program runs again, then gives its new process id.
    const RunningProgram* p = findLocked(*m_application);
    if (p == nullptr) return std::nullopt;
    return p->processId;
}

std::vector<RunningProgram> ProcessTable::running() const {
    std::lock_guard lk(m_mutex);
    return m_running;
}

u32 ProcessTable::moduleCount() const {
    std::lock_guard lk(m_mutex);
    return moduleCountLocked();
}

Result ProcessTable::launch(u64 programId, u64* pid) {
    std::lock_guard lk(m_mutex);
    return launchLocked(programId, pid);
}

Result ProcessTable::terminate(u64 programId) {
    std::lock_guard lk(m_mutex);
    auto it = std::find_if(m_running.begin(), m_running.end(),
                           [&](const RunningProgram& p) { return p.programId == programId; });
    if (it == m_running.end()) return ProcessNotFound;
    m_running.erase(it);
    return 0;
}

u64 ProcessTable::start(u64 programId) {
    std::lock_guard lk(m_mutex);
    if (const RunningProgram* p = findLocked(programId)) return p->processId;
    return addLocked(programId);
}

bool ProcessTable::isModuleLocked(u64 programId) const {
    // An empty m_application equals no id, so without an application everything but the home menu
    // counts as a module.
    return programId != HomeMenuProgramId && programId != m_application;
}

u32 ProcessTable::moduleCountLocked() const {
    return u32(std::count_if(m_running.begin(), m_running.end(),
                             [&](const RunningProgram& p) { return isModuleLocked(p.programId); }));
}

// The pointer goes into m_running, so adding or erasing an entry may invalidate it.
const RunningProgram* ProcessTable::findLocked(u64 programId) const {
    for (const RunningProgram& p : m_running) {
        if (p.programId == programId) return &p;
    }
    return nullptr;
}

u64 ProcessTable::addLocked(u64 programId) {
    const u64 pid = m_nextProcessId++;
    m_running.push_back(RunningProgram{pid, programId});
    return pid;
}

Result ProcessTable::launchLocked(u64 programId, u64* pid) {
    if (findLocked(programId) != nullptr) return AlreadyStarted;
    if (!isLaunchable(programId)) return NotLaunchable;
    // With a limit of 2 and two modules running, a third is refused, but the application can still
    // launch. On refusal *pid is left untouched.
    if (isModuleLocked(programId) && moduleCountLocked() >= m_moduleLimit) return LimitReached;
    const u64 newPid = addLocked(programId);
    if (pid != nullptr) *pid = newPid;
    return 0;
}

}  // namespace nxhost
