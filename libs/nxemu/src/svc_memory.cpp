// The memory system calls: the heap's size, permissions and attributes, stacks mapped from the
// heap, what a range is, transfer memory, and the services' shared memory mapped; each checks its
// range as the kernel does.
#include "nxemu/kernel_results.hpp"
#include "nxserve/kernel_objects.hpp"
#include "svc_table.hpp"

namespace nxemu::svc {

namespace {

constexpr u64 HeapGranule = 0x200000;

bool pageAligned(u64 v) { return (v & (PageSize - 1)) == 0; }

/** The kernel's first checks of a range: aligned, not empty, not wrapping. */
Result checkRange(u64 address, u64 size) {
    if (!pageAligned(address)) return KERNELRESULT(InvalidAddress);
    if (!pageAligned(size) || size == 0) return KERNELRESULT(InvalidSize);
    if (address + size <= address) return KERNELRESULT(InvalidCurrentMemory);
    return 0;
}

/** A range and the permission a program may give it: none, read, or read and write. */
Result checkRangeAndPermission(u64 address, u64 size, u32 perm) {
    if (Result rc = checkRange(address, size)) return rc;
    if (perm != PermNone && perm != PermRead && perm != PermReadWrite) return KERNELRESULT(InvalidNewMemoryPermission);
    return 0;
}

bool heapOrData(const AddressSpace& m, u64 address, u64 size, u32 attribute, u32 permission = ~0u) {
    return m.uniform(address, size, MemState::Heap, attribute, permission) ||
           m.uniform(address, size, MemState::AliasCodeData, attribute, permission);
}

/** Where the kernel puts shared memory: the ASLR region, clear of the heap's and the alias's. */
bool sharedRegion(u64 address, u64 size) {
    const auto overlaps = [&](u64 start, u64 length) { return address < start + length && start < address + size; };
    return within(address, size, layout::AslrStart, layout::AslrSize) && !overlaps(layout::HeapStart, layout::HeapSize) &&
           !overlaps(layout::AliasStart, layout::AliasSize);
}

}  // namespace

void setHeapSize(SvcCall& c) {
    const u64 size = c.regs[1];
    Process& p = c.process;
    std::lock_guard lk(p.mutex());
    if (size % HeapGranule != 0 || size > layout::HeapSize) return c.result(KERNELRESULT(InvalidSize));
    if (size > p.heapLimit()) return c.result(KERNELRESULT(OutOfMemory));
    AddressSpace& m = p.memory();
    if (size < p.heapSize()) {
        const u64 cut = layout::HeapStart + size, gone = p.heapSize() - size;
        if (!m.uniform(cut, gone, MemState::Heap, 0, PermReadWrite)) return c.result(KERNELRESULT(InvalidCurrentMemory));
        m.unmap(cut, gone);
    } else if (size > p.heapSize()) {
        const u64 from = p.heapSize();
        m.map(layout::HeapStart + from, size - from, MemState::Heap, PermReadWrite, p.heapHost() + from);
    }
    p.setHeapSize(size);
    c.regs[1] = layout::HeapStart;
    c.result(0);
}

void setMemoryPermission(SvcCall& c) {
    const u64 address = c.regs[0], size = c.regs[1];
    const u32 perm = u32(c.regs[2]);
    if (Result rc = checkRangeAndPermission(address, size, perm)) return c.result(rc);
    std::lock_guard lk(c.process.mutex());
    AddressSpace& m = c.process.memory();
    if (!heapOrData(m, address, size, 0)) return c.result(KERNELRESULT(InvalidCurrentMemory));
    m.protect(address, size, perm);
    c.result(0);
}

void setMemoryAttribute(SvcCall& c) {
    const u64 address = c.regs[0], size = c.regs[1];
    const u32 mask = u32(c.regs[2]), value = u32(c.regs[3]);
    if (Result rc = checkRange(address, size)) return c.result(rc);
    // Only whether the memory is cached may be changed, and only where the mask allows.
    if ((mask | value) != mask || (mask & ~u32(AttrUncached)) != 0) return c.result(KERNELRESULT(InvalidCombination));
    std::lock_guard lk(c.process.mutex());
    AddressSpace& m = c.process.memory();
    if (!heapOrData(m, address, size, 0) && !heapOrData(m, address, size, AttrUncached)) {
        return c.result(KERNELRESULT(InvalidCurrentMemory));
    }
    m.setAttribute(address, size, mask, value);
    c.result(0);
}

/** MapMemory's and UnmapMemory's arguments: both ranges sound, the destination in the stack region. */
Result checkStackMapping(u64 dst, u64 src, u64 size) {
    if (Result rc = checkRange(dst, size)) return rc;
    if (Result rc = checkRange(src, size)) return rc;
    if (!within(dst, size, layout::StackStart, layout::StackSize)) return KERNELRESULT(InvalidMemoryRegion);
    return 0;
}

void mapMemory(SvcCall& c) {
    const u64 dst = c.regs[0], src = c.regs[1], size = c.regs[2];
    if (Result rc = checkStackMapping(dst, src, size)) return c.result(rc);
    std::lock_guard lk(c.process.mutex());
    AddressSpace& m = c.process.memory();
    if (!m.uniform(src, size, MemState::Heap, 0, PermReadWrite) || !m.isFree(dst, size)) {
        return c.result(KERNELRESULT(InvalidCurrentMemory));
    }
    u8* host = m.host(src, size, true);
    // The source stays the heap's but cannot be touched until it is unmapped again.
    m.protect(src, size, PermNone);
    m.setAttribute(src, size, AttrLocked, AttrLocked);
    m.map(dst, size, MemState::Stack, PermReadWrite, host);
    c.result(0);
}

void unmapMemory(SvcCall& c) {
    const u64 dst = c.regs[0], src = c.regs[1], size = c.regs[2];
    if (Result rc = checkStackMapping(dst, src, size)) return c.result(rc);
    std::lock_guard lk(c.process.mutex());
    AddressSpace& m = c.process.memory();
    if (!m.uniform(src, size, MemState::Heap, AttrLocked, PermNone) || !m.uniform(dst, size, MemState::Stack, 0)) {
        return c.result(KERNELRESULT(InvalidCurrentMemory));
    }
    // Only the mapping made of this very source comes undone.
    const u8* mapped = m.host(dst, size);
    if (mapped != c.process.heapHost() + (src - layout::HeapStart)) return c.result(KERNELRESULT(InvalidMemoryRegion));
    m.unmap(dst, size);
    m.setAttribute(src, size, AttrLocked, 0);
    m.protect(src, size, PermReadWrite);
    c.result(0);
}

void queryMemory(SvcCall& c) {
    const u64 out = c.regs[0], address = c.regs[2];
    const MemInfo info = [&] {
        std::lock_guard lk(c.process.mutex());
        return c.process.memory().query(address);
    }();
    if (!c.process.write(out, &info, sizeof info)) return c.result(KERNELRESULT(InvalidPointer));
    c.regs[1] = 0;  // the page's flags
    c.result(0);
}

void createTransferMemory(SvcCall& c) {
    const u64 address = c.regs[1], size = c.regs[2];
    const u32 perm = u32(c.regs[3]);
    if (Result rc = checkRangeAndPermission(address, size, perm)) return c.result(rc);
    std::lock_guard lk(c.process.mutex());
    AddressSpace& m = c.process.memory();
    if (!m.uniform(address, size, MemState::Heap, 0, PermReadWrite)) return c.result(KERNELRESULT(InvalidCurrentMemory));
    HandleEntry e;
    e.kind = HandleKind::TransferMemory;
    e.address = address;
    e.size = size;
    e.permission = perm;
    auto handle = c.process.handles().add(e);
    if (!handle) return c.result(KERNELRESULT(OutOfHandles));
    // Lent: the owner keeps only the permission it gave, until it closes the handle.
    m.setAttribute(address, size, AttrLocked, AttrLocked);
    m.protect(address, size, perm);
    c.regs[1] = *handle;
    c.result(0);
}

}  // namespace nxemu::svc

namespace nxemu::svc {

void mapSharedMemory(SvcCall& c) {
    const u32 handle = u32(c.regs[0]);
    const u64 address = c.regs[1], size = c.regs[2];
    const u32 perm = u32(c.regs[3]);
    if (Result rc = checkRange(address, size)) return c.result(rc);
    if (perm != PermRead && perm != PermReadWrite) return c.result(KERNELRESULT(InvalidNewMemoryPermission));
    std::lock_guard lk(c.process.mutex());
    HandleEntry* e = c.process.handles().find(handle, HandleKind::SharedMemory);
    if (e == nullptr) return c.result(KERNELRESULT(InvalidHandle));
    if (!sharedRegion(address, size)) return c.result(KERNELRESULT(InvalidMemoryRegion));
    const std::shared_ptr<nxserve::SharedMemory>& memory = e->shared;
    if (size != memory->size()) return c.result(KERNELRESULT(InvalidSize));
    // The program maps it with exactly the permission its service gave it.
    if (perm != u32(memory->permission())) return c.result(KERNELRESULT(InvalidNewMemoryPermission));
    if (!c.process.memory().map(address, size, MemState::Shared, perm, memory->bytes().data())) {
        return c.result(KERNELRESULT(InvalidCurrentMemory));
    }
    c.process.sharedMappings()[address] = memory;
    c.result(0);
}

void unmapSharedMemory(SvcCall& c) {
    const u32 handle = u32(c.regs[0]);
    const u64 address = c.regs[1], size = c.regs[2];
    if (Result rc = checkRange(address, size)) return c.result(rc);
    std::shared_ptr<nxserve::SharedMemory> gone;  // let go after the lock
    std::lock_guard lk(c.process.mutex());
    HandleEntry* e = c.process.handles().find(handle, HandleKind::SharedMemory);
    if (e == nullptr) return c.result(KERNELRESULT(InvalidHandle));
    if (!sharedRegion(address, size)) return c.result(KERNELRESULT(InvalidMemoryRegion));
    if (size != e->shared->size()) return c.result(KERNELRESULT(InvalidSize));
    // Only this object's whole mapping, where it was mapped, comes undone.
    auto& mappings = c.process.sharedMappings();
    auto it = mappings.find(address);
    if (it == mappings.end() || it->second != e->shared) return c.result(KERNELRESULT(InvalidCurrentMemory));
    c.process.memory().unmap(address, size);
    gone = std::move(it->second);
    mappings.erase(it);
    c.result(0);
}

}  // namespace nxemu::svc
