// The CPU: one emulated 64-bit ARM core for every thread of the program, each thread's registers
// saved and restored around its turn, under one lock. One core rather than one a thread: on the
// virtual clock only one simulated thread runs at a time anyway, exclusive load and store pairs
// stay exact (a core's monitor is its own, so one core a thread would need the host's atomics
// that this emulator does not use), and a run repeats instruction for instruction. On the real
// clock a thread gives the core up at each system call and every slice of instructions.
#include <unicorn/unicorn.h>

#include <cstdio>
#include <thread>

#include "nxemu/kernel_results.hpp"
#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/kernel.hpp"
#include "process.hpp"
#include "svc_table.hpp"

namespace nxemu {

namespace {

/** On the real clock, how many instructions a thread runs before it lets another have the core. */
constexpr u64 RealClockSlice = 200'000;

// The requests, one of which presents a frame.
constexpr u32 SvcSendSyncRequest = 0x21;
constexpr u32 SvcSendSyncWithBuffer = 0x22;

// The exceptions the core raises, as the emulator numbers them.
constexpr u32 ExceptionUndefined = 1;
constexpr u32 ExceptionSvc = 2;
constexpr u32 ExceptionPrefetchAbort = 3;
constexpr u32 ExceptionDataAbort = 4;
constexpr u32 ExceptionBreakpoint = 7;

// The counter registers, read at EL0 as mrs Xt: trapped, so that they read the simulated clock.
constexpr u32 MrsMask = 0xFFFFFFE0;
constexpr u32 MrsCntfrq = 0xD53BE000;
constexpr u32 MrsCntpct = 0xD53BE020;
constexpr u32 MrsCntvct = 0xD53BE040;

// SCTLR_EL1's bits that open cache operations to EL0: DC ZVA, CTR_EL0, DC and IC by address.
constexpr u64 SctlrDze = u64(1) << 14;
constexpr u64 SctlrUct = u64(1) << 15;
constexpr u64 SctlrUci = u64(1) << 26;

/** The register that names x@p n. */
int xReg(u32 n) {
    return n == 29 ? UC_ARM64_REG_X29 : n == 30 ? UC_ARM64_REG_X30 : UC_ARM64_REG_X0 + int(n);
}

u64 readPc(uc_engine* uc) {
    u64 pc = 0;
    uc_reg_read(uc, UC_ARM64_REG_PC, &pc);
    return pc;
}

void onInterrupt(uc_engine* uc, u32 number, void* user) {
    auto* stop = static_cast<CpuStop*>(user);
    const u64 pc = readPc(uc);
    stop->pc = pc;
    if (number == ExceptionSvc) {
        u32 insn = 0;
        uc_mem_read(uc, pc - 4, &insn, 4);
        *stop = CpuStop{CpuStop::Svc, (insn >> 5) & 0xFFFF, 0, pc - 4, 0, ""};
    } else if (number == ExceptionUndefined) {
        u32 insn = 0;
        uc_mem_read(uc, pc, &insn, 4);
        const u32 reg = insn & MrsMask;
        if (reg == MrsCntfrq || reg == MrsCntpct || reg == MrsCntvct) {
            *stop = CpuStop{CpuStop::CounterRead, insn, 0, pc, 0, ""};
        } else {
            *stop = CpuStop{CpuStop::Fault, insn, pc, pc, CRASHRESULT(UndefinedInstruction), "undefined instruction"};
        }
    } else if (number == ExceptionBreakpoint) {
        *stop = CpuStop{CpuStop::Fault, 0, pc, pc, CRASHRESULT(Breakpoint), "breakpoint (brk)"};
    } else if (number == ExceptionPrefetchAbort) {
        *stop = CpuStop{CpuStop::Fault, 0, pc, pc, CRASHRESULT(InstructionAbort), "instruction abort"};
    } else if (number == ExceptionDataAbort) {
        *stop = CpuStop{CpuStop::Fault, 0, pc, pc, CRASHRESULT(AlignmentFault), "data abort (alignment)"};
    } else {
        *stop = CpuStop{CpuStop::Fault, number, pc, pc, CRASHRESULT(UndefinedInstruction), "CPU exception"};
    }
    uc_emu_stop(uc);
}

bool onBadAccess(uc_engine* uc, uc_mem_type type, u64 address, int, s64, void* user) {
    auto* stop = static_cast<CpuStop*>(user);
    const u64 pc = readPc(uc);
    const char* what = "";
    Result result = CRASHRESULT(DataAbort);
    switch (type) {
    case UC_MEM_READ_UNMAPPED: what = "read of unmapped memory"; break;
    case UC_MEM_WRITE_UNMAPPED: what = "write to unmapped memory"; break;
    case UC_MEM_READ_PROT: what = "read of memory without read permission"; break;
    case UC_MEM_WRITE_PROT: what = "write to memory without write permission"; break;
    case UC_MEM_FETCH_UNMAPPED:
        what = "instruction fetch from unmapped memory";
        result = CRASHRESULT(InstructionAbort);
        break;
    case UC_MEM_FETCH_PROT:
        what = "instruction fetch from memory without execute permission";
        result = CRASHRESULT(InstructionAbort);
        break;
    default: what = "bad memory access"; break;
    }
    if (type == UC_MEM_FETCH_UNMAPPED && address == layout::LoaderReturn) {
        *stop = CpuStop{CpuStop::Returned, 0, address, pc, 0, ""};
    } else {
        *stop = CpuStop{CpuStop::Fault, 0, address, pc, result, what};
    }
    return false;
}

/** Counts what a block runs as it starts: the blocks end at exceptions, so a system call ends one. */
void onBlock(uc_engine*, u64, u32 size, void* user) { *static_cast<u64*>(user) += size / 4; }

[[noreturn]] void refused(const char* what, uc_err err) {
    std::fprintf(stderr, "nxemu: %s: %s\n", what, uc_strerror(err));
    std::abort();
}

}  // namespace

void Process::setUpCpu() {
    uc_err err = uc_open(UC_ARCH_ARM64, UC_MODE_ARM, &m_cpu);
    if (err != UC_ERR_OK) refused("cannot open the emulated CPU", err);
    // The console's cores.
    uc_ctl_set_cpu_model(m_cpu, UC_CPU_ARM64_A57);
    // The program runs at EL0, with the FPU on and the counters trapped to read the simulated clock.
    u64 pstate = 0;
    uc_reg_write(m_cpu, UC_ARM64_REG_PSTATE, &pstate);
    u64 cpacr = u64(3) << 20;
    uc_reg_write(m_cpu, UC_ARM64_REG_CPACR_EL1, &cpacr);
    uc_arm64_cp_reg cntkctl{14, 1, 3, 0, 0, 0};
    uc_reg_write(m_cpu, UC_ARM64_REG_CP_REG, &cntkctl);
    // As the console's kernel sets it: EL0 may read the cache type and clean, invalidate and zero
    // cache lines (the system library flushes the framebuffer so).
    uc_arm64_cp_reg sctlr{1, 0, 3, 0, 0, 0};
    uc_reg_read(m_cpu, UC_ARM64_REG_CP_REG, &sctlr);
    sctlr.val |= SctlrDze | SctlrUct | SctlrUci;
    uc_reg_write(m_cpu, UC_ARM64_REG_CP_REG, &sctlr);
    uc_hook hook;
    err = uc_hook_add(m_cpu, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &m_stop, 1, 0);
    if (err != UC_ERR_OK) refused("cannot trap the CPU's exceptions", err);
    err = uc_hook_add(m_cpu, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(onBadAccess), &m_stop, 1, 0);
    if (err != UC_ERR_OK) refused("cannot trap bad accesses", err);
    err = uc_hook_add(m_cpu, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(onBlock), &m_instructions, 1, 0);
    if (err != UC_ERR_OK) refused("cannot count the instructions", err);
    uc_context_alloc(m_cpu, &m_freshContext);
    uc_context_save(m_cpu, m_freshContext);
}

void Process::initContext(GuestThread& t) {
    std::lock_guard cpu(m_cpuMutex);
    uc_context_alloc(m_cpu, &t.context);
    uc_context_restore(m_cpu, m_freshContext);
    const u64 zero = 0;
    for (u32 r = 0; r <= 30; r++) uc_reg_write(m_cpu, xReg(r), &zero);
    uc_reg_write(m_cpu, UC_ARM64_REG_X0, &t.argument);
    // The main thread's entry as an NRO's: x1 holds no handle; it returns to the loader.
    const bool main = &t == m_main;
    const u64 x1 = main ? ~u64(0) : 0;
    uc_reg_write(m_cpu, UC_ARM64_REG_X1, &x1);
    const u64 lr = main ? layout::LoaderReturn : 0;
    uc_reg_write(m_cpu, UC_ARM64_REG_X30, &lr);
    uc_reg_write(m_cpu, UC_ARM64_REG_SP, &t.stackTop);
    uc_reg_write(m_cpu, UC_ARM64_REG_PC, &t.entry);
    uc_reg_write(m_cpu, UC_ARM64_REG_TPIDRRO_EL0, &t.tls);
    uc_context_save(m_cpu, t.context);
}

CpuStop Process::runSlice(GuestThread& t, SvcRegs& regs, bool writeRegs) {
    const bool real = nxhost::Kernel::get().mode() == nxhost::ClockMode::Real;
    std::unique_lock cpu(m_cpuMutex);
    uc_context_restore(m_cpu, t.context);
    if (writeRegs) {
        for (int i = 0; i < 8; i++) uc_reg_write(m_cpu, xReg(u32(i)), &regs[i]);
    }
    m_stop = CpuStop{};
    const u64 pc = readPc(m_cpu);
    // An odd address the code never reaches: the run goes on until a hook stops it.
    const uc_err err = uc_emu_start(m_cpu, pc, 1, 0, real ? RealClockSlice : 0);
    CpuStop stop = m_stop;
    if (err != UC_ERR_OK && stop.kind == CpuStop::None) {
        const u64 at = readPc(m_cpu);
        stop = CpuStop{CpuStop::Fault, 0, at, at, CRASHRESULT(UndefinedInstruction), uc_strerror(err)};
    }
    if (stop.kind == CpuStop::Svc || stop.kind == CpuStop::CounterRead || stop.kind == CpuStop::Returned) {
        for (int i = 0; i < 8; i++) uc_reg_read(m_cpu, xReg(u32(i)), &regs[i]);
    }
    if (stop.kind == CpuStop::CounterRead) {
        // Answered here, on the core, as the hardware would.
        const u32 reg = stop.number & MrsMask;
        const u64 ns = nxhost::Kernel::get().nowNs();
        const u64 value = reg == MrsCntfrq ? TickFrequency : ticksAt(ns);
        const u32 rt = stop.number & 31;
        if (rt != 31) uc_reg_write(m_cpu, xReg(rt), &value);
        const u64 next = stop.pc + 4;
        uc_reg_write(m_cpu, UC_ARM64_REG_PC, &next);
    }
    uc_context_save(m_cpu, t.context);
    cpu.unlock();
    if (real) std::this_thread::yield();
    return stop;
}

void Process::runThread(GuestThread& t) {
    SvcRegs regs{};
    bool writeRegs = false;
    for (;;) {
        if (m_terminating) throw ThreadEnds{};
        const CpuStop stop = runSlice(t, regs, writeRegs);
        writeRegs = false;
        switch (stop.kind) {
        case CpuStop::Svc:
            dispatchSvc(*this, t, stop.number, regs);
            writeRegs = true;
            // A frame is presented by a request to the binder.
            if (m_firstFrameInstructions == 0 && (stop.number == SvcSendSyncRequest || stop.number == SvcSendSyncWithBuffer) &&
                nxhost::Console::get().display().lastFrame()) {
                std::lock_guard cpu(m_cpuMutex);
                m_firstFrameInstructions = m_instructions;
            }
            break;
        case CpuStop::Returned:
            if (&t != m_main) crash(CRASHRESULT(InstructionAbort), "a thread returned to the loader");
            exitProcess(int(regs[0]));
        case CpuStop::Fault: {
            char what[160];
            std::snprintf(what, sizeof what, "%s at 0x%llx (pc 0x%llx)", stop.what,
                          static_cast<unsigned long long>(stop.address), static_cast<unsigned long long>(stop.pc));
            crash(stop.result, what);
        }
        case CpuStop::CounterRead:
        case CpuStop::None: break;
        }
    }
}

}  // namespace nxemu
