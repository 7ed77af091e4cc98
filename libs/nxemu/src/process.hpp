#pragma once

// The process the console binary runs as: its CPU, address space, handles and threads, and what
// its files share. Guest threads are threads of the simulated kernel; one CPU serves them all,
// each thread's registers saved while another runs (cpu.cpp says why).

#include <switch/types.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handles.hpp"
#include "nxemu/console_binary.hpp"
#include "nxemu/address_space.hpp"
#include "nxemu/loader.hpp"

struct uc_struct;
struct uc_context;

namespace nxserve {
class Server;
class SharedMemory;
}

namespace nxemu {

/** How a thread of the program waits in the kernel for another thread's hand. */
enum class ArbiterWait { None, Lock, CondVar };

class Process;

/**
 * A wait with no time-out on what only the program's own threads can end (its events, its
 * threads' ends, the arbiter): what the check that the program can still go on looks at.
 */
struct ForeverWait {
    const char* call = nullptr;  ///< the system call it waits in; nullptr: it does not wait so
    std::vector<u32> handles;    ///< svcWaitSynchronization's handles, as the program names them
    std::vector<Handle> events;  ///< their events on the simulated kernel
    bool arbiter = false;        ///< a wait for the arbiter's grant instead
};

struct GuestThread {
    Process* process = nullptr;
    u32 handle = 0;  ///< its handle in the process's table
    u64 id = 0;
    u64 entry = 0, argument = 0, stackTop = 0;
    int priority = 0;
    int core = 0;
    u64 tls = 0;  ///< its 0x200-byte local storage
    uc_context* context = nullptr;
    Handle kernelThread = 0;  ///< 0 for the main thread, which runs on the caller's
    Handle wake = 0;          ///< kernel event: woken by the arbiter, a cancel or the process's end
    std::shared_ptr<EventObject> exited;  ///< signalled when it ends; what waits on its handle wait for
    bool started = false;
    bool finished = false;
    bool cancelled = false;  ///< a cancel came while it did not wait
    bool inSyncWait = false;
    // The arbiter: what it waits for and whether it was given it.
    ArbiterWait arbiter = ArbiterWait::None;
    u64 lockAddress = 0;
    u64 condKey = 0;
    u32 tag = 0;
    bool granted = false;
    Result grantResult = 0;  ///< what the wait answers once granted
    ForeverWait forever;
};

/** The registers a system call reads and writes: x0 to x7. */
using SvcRegs = std::array<u64, 8>;

/** Why the CPU stopped running a thread's code; set by its hooks, read once it has stopped. */
struct CpuStop {
    enum Kind { None, Svc, CounterRead, Fault, Returned };
    Kind kind = None;
    u32 number = 0;     ///< Svc: the call's number; CounterRead: the instruction
    u64 address = 0;    ///< Fault: the address
    u64 pc = 0;
    Result result = 0;  ///< Fault: in the console's error form
    const char* what = "";
};

/** Thrown from a system call to end the calling thread (its exit, or the process's end). */
struct ThreadEnds {};

class Process {
public:
    Process(const Image& image, const std::vector<std::string>& args);
    ~Process();

    /** Runs the main thread on the calling thread until the process ends; its status. */
    int run();

    // What the system calls use.
    uc_struct* cpu() { return m_cpu; }
    AddressSpace& memory() { return *m_memory; }
    HandleTable& handles() { return m_handles; }
    std::mutex& mutex() { return m_mutex; }
    /**
     * The CPU's, held while a thread's code runs: what the kernel writes to a word the program
     * changes with exclusive loads and stores must not fall between another thread's pair, so
     * that its store fails as the console's monitor makes it fail. Taken after mutex().
     */
    std::mutex& cpuMutex() { return m_cpuMutex; }
    /** The instructions run so far, and before the first frame was presented. */
    RunCounts counts() const { return RunCounts{m_instructions, m_firstFrameInstructions}; }
    GuestThread* current();
    /** The thread behind a handle (or the current thread's pseudo-handle); nullptr when there is none. */
    GuestThread* threadOf(u32 handle);

    /** The threads waiting in the arbiter (for a mutex or a condition variable), in the order they came. */
    std::vector<GuestThread*>& arbiterQueue() { return m_arbiterQueue; }

    /** Makes a thread that the program will start; nullptr when the handle table is full. */
    GuestThread* createThread(u64 entry, u64 argument, u64 stackTop, int priority, int core);
    void startThread(GuestThread& t);
    /** Ends the process with @p status once every thread has come to its end. */
    [[noreturn]] void exitProcess(int status);
    bool terminating() const { return m_terminating; }

    /** Reads and writes the program's memory as the kernel does: false where the program could not. */
    bool read(u64 address, void* out, u64 size);
    bool write(u64 address, const void* data, u64 size);

    /**
     * Waits on the simulated kernel for @p events (and the thread's wake) for at most @p timeoutNs
     * (~0: for ever): the kernel's result, and in @p index the event's, @p count for the wake. Ends
     * the thread when the process ends meanwhile. Called without the process's lock.
     */
    Result waitKernel(GuestThread& t, const Handle* events, s32 count, u64 timeoutNs, s32* index);

    // The heap (svcSetHeapSize).
    u64 heapSize() const { return m_heapSize; }
    u64 heapLimit() const { return m_heapLimit; }
    u8* heapHost() const { return m_heapHost; }
    void setHeapSize(u64 size) { m_heapSize = size; }

    const Image& image() const { return m_image; }

    /**
     * Notes that @p t waits with no time-out on what only the program's threads can end, and ends
     * the run when every thread of it waits so: nothing can wake any of them then, whatever input
     * or time still comes. Under the process's lock, as is the wait's end (t.forever reset).
     */
    void waitsForever(GuestThread& t, ForeverWait wait);
    /** The program signalled @p event: those waiting on it may go on. Under the process's lock. */
    void signalled(Handle event);
    /** Ends the run when no thread of the program can go on. Under the process's lock. */
    void checkCanGoOn();

    /** The shared memories mapped, by guest address: held so that their bytes outlive a closed handle. */
    std::map<u64, std::shared_ptr<nxserve::SharedMemory>>& sharedMappings() { return m_sharedMappings; }

    /** The simulated console's services, made at the first connection; used under serverMutex(). */
    nxserve::Server& server();
    std::mutex& serverMutex() { return m_serverMutex; }

    /** The fatal end: the console's error form, the address and pc, the last calls. */
    [[noreturn]] void crash(Result result, const std::string& what);
    /** Notes a system call for the trace and for a crash report. */
    void noteCall(const std::string& line);

private:
    void runThread(GuestThread& t);
    static void threadEntry(void* arg);
    void setUpCpu();
    /** Runs @p t's code until it stops; the registers of a system call in @p regs. */
    CpuStop runSlice(GuestThread& t, SvcRegs& regs, bool writeRegs);
    void initContext(GuestThread& t);
    void loadImage();
    u64 writeStartupEntries(const std::vector<std::string>& args, u32 mainHandle);
    GuestThread* makeThread(u64 entry, u64 argument, u64 stackTop, int priority, int core);
    void endOtherThreads();
    bool stuck(const GuestThread& t);
    void startSampling();
    void stopSampling();
    static void samplingEntry(void* arg);

    uc_struct* m_cpu = nullptr;
    uc_context* m_freshContext = nullptr;
    CpuStop m_stop;
    std::unique_ptr<AddressSpace> m_memory;
    HandleTable m_handles;
    std::mutex m_mutex;     // threads, handles, the arbiter's queues
    std::mutex m_cpuMutex;  // the one CPU, held while a thread's code runs
    u64 m_instructions = 0;  // counted block by block, under the CPU's lock
    u64 m_firstFrameInstructions = 0;
    std::vector<std::unique_ptr<GuestThread>> m_threads;
    u64 m_nextThreadId = 1;
    u64 m_nextTls = layout::ThreadLocalStart;
    // Read by each thread between its turns, without the lock.
    std::atomic<bool> m_terminating = false;
    int m_status = 0;
    GuestThread* m_main = nullptr;
    Image m_image;
    u8* m_heapHost = nullptr;
    u64 m_heapSize = 0;
    u64 m_heapLimit = 0;
    u64 m_entryArg = 0;
    std::vector<GuestThread*> m_arbiterQueue;
    std::deque<std::string> m_recentCalls;
    std::mutex m_recentMutex;
    // Taken before m_mutex: a request's answer adds and closes handles.
    std::mutex m_serverMutex;
    std::unique_ptr<nxserve::Server> m_server;
    // Destroyed after the CPU and its map.
    std::map<u64, std::shared_ptr<nxserve::SharedMemory>> m_sharedMappings;
    // hid's input driver: a kernel thread woken at the sampling pace, until the stop event.
    Handle m_samplingThread = 0;
    Handle m_samplingStop = 0;
    u64 m_samplingStart = 0;
};

/** How often hid's memory takes the controllers' state: 200 times a second. */
inline constexpr u64 InputSamplingPeriodNs = 5'000'000;

/** The console's tick, 19.2 MHz, at @p ns of the simulated clock. */
inline constexpr u64 TickFrequency = 19'200'000;
constexpr u64 ticksAt(u64 ns) {
    return (ns / 1'000'000'000) * TickFrequency + (ns % 1'000'000'000) * TickFrequency / 1'000'000'000;
}

/** The calling host thread's guest thread, when it runs one. */
GuestThread* currentGuestThread();

}  // namespace nxemu
