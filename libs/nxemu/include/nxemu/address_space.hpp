#pragma once

// The process's 39-bit address space as the console's kernel lays it out and reports it: its
// regions, and every mapping with its state, permission and attributes, kept in step with the
// emulated CPU's own map. Guest memory is host memory this owns, so the kernel's calls read it.

#include <switch/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "nxemu/loader.hpp"

struct uc_struct;

namespace nxemu {

/** The regions, fixed rather than randomised so that runs repeat. */
namespace layout {
inline constexpr u64 AddressSpaceStart = 0x8000000;
inline constexpr u64 AddressSpaceEnd = u64(1) << 39;
inline constexpr u64 AslrStart = AddressSpaceStart;
inline constexpr u64 AslrSize = AddressSpaceEnd - AddressSpaceStart;
inline constexpr u64 AliasStart = 0x10'0000'0000;
inline constexpr u64 AliasSize = 0x10'0000'0000;
inline constexpr u64 HeapStart = 0x20'0000'0000;
inline constexpr u64 HeapSize = 0x2'0000'0000;
inline constexpr u64 StackStart = 0x30'0000'0000;
inline constexpr u64 StackSize = 0x8000'0000;
/** Where the image is loaded. */
inline constexpr u64 ImageBase = AslrStart;
/** The loader's own pages: the start-up entries and the argument string. */
inline constexpr u64 LoaderData = 0x7E'0000'0000;
/** Threads' local storage, a page each. */
inline constexpr u64 ThreadLocalStart = 0x7E'1000'0000;
/** The main thread's stack, at the top of the stack region. */
inline constexpr u64 MainStackSize = 0x10'0000;
inline constexpr u64 MainStackTop = StackStart + StackSize;
/** Where the loader's return address points: nothing is mapped there, and a jump to it ends the run. */
inline constexpr u64 LoaderReturn = 0x6000000;
}  // namespace layout

/** What the memory is, as svcQueryMemory reports it (the state's low byte). */
enum class MemState : u32 {
    Free = 0x00,
    Code = 0x03,
    CodeData = 0x04,
    Heap = 0x05,
    Shared = 0x06,
    AliasCode = 0x08,
    AliasCodeData = 0x09,
    Stack = 0x0B,
    ThreadLocal = 0x0C,
    Transfered = 0x0D,
    Inaccessible = 0x10,
};

enum MemAttribute : u32 {
    AttrLocked = 1,
    AttrUncached = 8,
};

/** svcQueryMemory's record, as the console writes it into the caller's memory. */
struct MemInfo {
    u64 address = 0;
    u64 size = 0;
    u32 state = 0;
    u32 attribute = 0;
    u32 permission = 0;
    u32 ipcRefs = 0;
    u32 deviceRefs = 0;
    u32 padding = 0;
};
static_assert(sizeof(MemInfo) == 0x28);

class AddressSpace {
public:
    /**
     * Kept in step with @p cpu's map, which changes only under @p cpuLock: the lock another
     * thread's turn on the CPU holds.
     */
    AddressSpace(uc_struct* cpu, std::mutex& cpuLock);
    ~AddressSpace();
    AddressSpace(const AddressSpace&) = delete;
    AddressSpace& operator=(const AddressSpace&) = delete;

    /** Host memory for guest pages, zeroed, owned until the process ends. */
    u8* allocate(u64 size);

    /** Maps [address, address + size) free to @p host; false when any of it is not free or not aligned. */
    bool map(u64 address, u64 size, MemState state, u32 permission, u8* host);
    void unmap(u64 address, u64 size);
    void protect(u64 address, u64 size, u32 permission);
    void setAttribute(u64 address, u64 size, u32 mask, u32 value);

    /** The block holding @p address: a mapping, a free gap, or what lies outside the address space. */
    MemInfo query(u64 address) const;
    /**
     * Whether [address, address + size) is mapped as one kind of memory: every page in @p state
     * (any state when Free is given and the pages are mapped), with exactly @p attribute and,
     * unless @p permission is ~0, that permission.
     */
    bool uniform(u64 address, u64 size, MemState state, u32 attribute, u32 permission = ~0u) const;
    bool isFree(u64 address, u64 size) const;

    /** The host bytes behind [address, address + size) when all of it is mapped, readable; else nullptr. */
    u8* host(u64 address, u64 size, bool write = false) const;

    /** Bytes mapped, for svcGetInfo's used memory. */
    u64 mappedBytes() const;

private:
    struct Block {
        u64 size;
        MemState state;
        u32 permission;
        u32 attribute;
        u8* host;
    };
    /** Splits blocks so that @p address starts one, when it lies inside a mapping. */
    void splitAt(u64 address);
    bool isFreeLocked(u64 address, u64 size) const;
    uc_struct* m_cpu;
    std::mutex& m_cpuLock;
    // The blocks change under one thread's system call while another's reads them.
    mutable std::shared_mutex m_lock;
    std::map<u64, Block> m_blocks;
    struct HostBlock;
    std::vector<std::unique_ptr<HostBlock>> m_host;
};

/** Whether [address, address + size) lies within [start, start + length). */
constexpr bool within(u64 address, u64 size, u64 start, u64 length) {
    return address >= start && size <= length && address - start <= length - size;
}

}  // namespace nxemu
