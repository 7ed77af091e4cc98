#pragma once

#include <switch/fs.h>
#include <switch/pm.h>
#include <switch/result.h>
#include <switch/types.h>

#include <mutex>
#include <optional>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

/** One running program. */
struct RunningProgram {
    u64 processId = 0;
    u64 programId = 0;
    bool operator==(const RunningProgram&) const = default;
};

/**
 * The process manager's table of running programs. A program can be launched
 * when the card holds its code under /atmosphere/contents/<id>/ (exefs.nsp or
 * an exefs directory). At construction the console boots: the home menu, then
 * every launchable program with a boot2 flag, then the configured extras and
 * the application.
 */
class ProcessTable {
public:
    static constexpr u64 HomeMenuProgramId = 0x0100000000001000;
    static constexpr u64 FirstProcessId = 0x51;

    /** Launching a program that already runs. */
    static constexpr Result AlreadyStarted = pmResult(PmError_AlreadyStarted);
    /** Terminating, or asking for, a program that does not run. */
    static constexpr Result ProcessNotFound = pmResult(PmError_ProcessNotFound);
    /** The card holds no code for the program: the loader finds no path to it. */
    static constexpr Result NotLaunchable = fsResult(FsError_PathNotFound);
    /** The module limit is reached: the kernel refuses another process, as with exhausted resources. */
    static constexpr Result LimitReached = KERNELRESULT(OutOfResource);

    ProcessTable(const ConsoleConfig& config, SdCard& sd);

    /** Whether the card holds code for @p programId. */
    bool isLaunchable(u64 programId) const;
    bool isRunning(u64 programId) const;
    std::optional<u64> processId(u64 programId) const;
    /** The running application's process, if an application runs. */
    std::optional<u64> applicationProcessId() const;
    /** The running programs in launch order. */
    std::vector<RunningProgram> running() const;
    /** Running programs other than the home menu and the application. */
    u32 moduleCount() const;
    u32 moduleLimit() const { return m_moduleLimit; }

    /**
     * Starts @p programId as the process manager would: fails with
     * AlreadyStarted, NotLaunchable or LimitReached, else writes the new
     * process id to @p pid (when given).
     */
    Result launch(u64 programId, u64* pid = nullptr);
    /** Ends @p programId's process; ProcessNotFound when it does not run. */
    Result terminate(u64 programId);
    /**
     * A program started by some other means: it runs whether the card holds
     * its code or not, outside the module limit. Returns its process id (the
     * one it already has when it runs).
     */
    u64 start(u64 programId);

private:
    bool isModuleLocked(u64 programId) const;
    u32 moduleCountLocked() const;
    const RunningProgram* findLocked(u64 programId) const;
    u64 addLocked(u64 programId);
    Result launchLocked(u64 programId, u64* pid);
    void bootLocked(const ConsoleConfig& config);

    mutable std::mutex m_mutex;
    SdCard& m_sd;
    const u32 m_moduleLimit;
    std::optional<u64> m_application;
    std::vector<RunningProgram> m_running;
    u64 m_nextProcessId = FirstProcessId;
};

}  // namespace nxhost
