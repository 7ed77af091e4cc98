// What the kernel tells: the tick, the process's figures (svcGetInfo); and what the program tells
// it: debug output, and a break.
#include <cstdio>
#include <string>

#include "nxemu/kernel_results.hpp"
#include "nxhost/kernel.hpp"
#include "svc_table.hpp"

namespace nxemu::svc {

namespace {

// svcGetInfo's ids, as the console numbers them.
enum : u32 {
    InfoCoreMask = 0,
    InfoPriorityMask = 1,
    InfoAliasRegionAddress = 2,
    InfoAliasRegionSize = 3,
    InfoHeapRegionAddress = 4,
    InfoHeapRegionSize = 5,
    InfoTotalMemorySize = 6,
    InfoUsedMemorySize = 7,
    InfoDebuggerAttached = 8,
    InfoResourceLimit = 9,
    InfoRandomEntropy = 11,
    InfoAslrRegionAddress = 12,
    InfoAslrRegionSize = 13,
    InfoStackRegionAddress = 14,
    InfoStackRegionSize = 15,
    InfoSystemResourceSizeTotal = 16,
    InfoSystemResourceSizeUsed = 17,
    InfoProgramId = 18,
    InfoUserExceptionContextAddress = 20,
    InfoTotalNonSystemMemorySize = 21,
    InfoUsedNonSystemMemorySize = 22,
    InfoIsApplication = 23,
    InfoThreadTickCount = 0xF0000002,
};

/** The overlay loader's program, in whose process an overlay runs. */
constexpr u64 LoaderProgramId = 0x420000000007E51A;
/** The break reason's flag for a notice that the program goes on after. */
constexpr u32 NotificationOnly = 0x80000000;

/** Fixed, so that runs repeat; the kernel's are random. */
constexpr u64 Entropy[4] = {0x5EED0001DEADBEEF, 0x5EED0002CAFEF00D, 0x5EED0003FEEDFACE, 0x5EED0004BAADC0DE};

}  // namespace

void getSystemTick(SvcCall& c) { c.regs[0] = ticksAt(nxhost::Kernel::get().nowNs()); }

void getInfo(SvcCall& c) {
    const u32 id = u32(c.regs[1]), handle = u32(c.regs[2]);
    const u64 sub = c.regs[3];
    Process& p = c.process;
    // Most ask about the process (its pseudo-handle); a few about no object at all, one about a thread.
    const bool process = handle == CurrentProcessHandle;
    auto answer = [&](u64 v) {
        c.regs[1] = v;
        c.result(0);
    };
    if (id == InfoThreadTickCount) {
        if (handle != CurrentThreadHandle && p.threadOf(handle) == nullptr) return c.result(KERNELRESULT(InvalidHandle));
        return answer(ticksAt(nxhost::Kernel::get().nowNs()));
    }
    if (id == InfoDebuggerAttached || id == InfoResourceLimit || id == InfoRandomEntropy) {
        if (handle != 0) return c.result(KERNELRESULT(InvalidHandle));
        if (id == InfoRandomEntropy) {
            if (sub >= 4) return c.result(KERNELRESULT(InvalidCombination));
            return answer(Entropy[sub]);
        }
        return answer(0);
    }
    if (!process) return c.result(KERNELRESULT(InvalidHandle));
    if (sub != 0) return c.result(KERNELRESULT(InvalidCombination));
    const u64 used = [&] {
        std::lock_guard lk(p.mutex());
        return p.memory().mappedBytes();
    }();
    switch (id) {
    case InfoCoreMask: return answer(0xF);
    case InfoPriorityMask: return answer(0xFFFFFFFF'F0000000);
    case InfoAliasRegionAddress: return answer(layout::AliasStart);
    case InfoAliasRegionSize: return answer(layout::AliasSize);
    case InfoHeapRegionAddress: return answer(layout::HeapStart);
    case InfoHeapRegionSize: return answer(layout::HeapSize);
    case InfoTotalMemorySize:
    case InfoTotalNonSystemMemorySize: return answer(used - p.heapSize() + p.heapLimit());
    case InfoUsedMemorySize:
    case InfoUsedNonSystemMemorySize: return answer(used);
    case InfoAslrRegionAddress: return answer(layout::AslrStart);
    case InfoAslrRegionSize: return answer(layout::AslrSize);
    case InfoStackRegionAddress: return answer(layout::StackStart);
    case InfoStackRegionSize: return answer(layout::StackSize);
    case InfoSystemResourceSizeTotal:
    case InfoSystemResourceSizeUsed:
    case InfoUserExceptionContextAddress:
    case InfoIsApplication: return answer(0);
    case InfoProgramId: return answer(LoaderProgramId);
    default: return c.result(KERNELRESULT(InvalidEnumValue));
    }
}

void outputDebugString(SvcCall& c) {
    const u64 address = c.regs[0], size = c.regs[1];
    constexpr u64 MostAtOnce = 0x10000;
    if (size > MostAtOnce) return c.result(KERNELRESULT(InvalidSize));
    std::string text(size, '\0');
    if (!c.process.read(address, text.data(), size)) return c.result(KERNELRESULT(InvalidCurrentMemory));
    // The program's own output: on standard output, as the console's log would keep it.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    c.result(0);
}

void breakProgram(SvcCall& c) {
    const u32 reason = u32(c.regs[0]);
    if (reason & NotificationOnly) return c.result(0);
    char what[128];
    std::snprintf(what, sizeof what, "the program broke with svcBreak (reason 0x%X, argument 0x%llx, size 0x%llx)",
                  reason, static_cast<unsigned long long>(c.regs[1]), static_cast<unsigned long long>(c.regs[2]));
    c.process.crash(CRASHRESULT(UserBreak), what);
}

}  // namespace nxemu::svc
