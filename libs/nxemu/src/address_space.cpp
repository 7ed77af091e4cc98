// The address space: mappings kept by page ranges, each change made to the CPU's map as well.
#include "nxemu/address_space.hpp"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>

namespace nxemu {

// Each mapping is recorded in m_blocks, ordered by start address, and the same change is made in
// Unicorn's map. map() refuses any overlap, so the block that could hold an address is the one
// just before upper_bound(address), and the lookups start there. Changes to part of a block first
// cut it with splitAt(). Calls that alter Unicorn's map take the CPU lock before m_lock, an order
// new code must keep to avoid deadlock. Host memory from allocate() is held apart from the
// mappings and lives as long as the AddressSpace.
struct AddressSpace::HostBlock {
    void* base = nullptr;
    u64 size = 0;
    ~HostBlock() { munmap(base, size); }
};

AddressSpace::AddressSpace(uc_struct* cpu, std::mutex& cpuLock) : m_cpu(cpu), m_cpuLock(cpuLock) {}
// Defined here because destroying m_host needs the complete HostBlock. It releases the host memory
// without unmapping it from the CPU, so the CPU must not run on these mappings afterwards.
AddressSpace::~AddressSpace() = default;

namespace {
// Ends the process, because going on would leave the records and the CPU's map in disagreement.
[[noreturn]] void cpuRefused(const char* what, u64 address, u64 size, uc_err err) {
    std::fprintf(stderr, "nxemu: the CPU refused to %s 0x%llx (0x%llx bytes): %s\n", what,
                 static_cast<unsigned long long>(address), static_cast<unsigned long long>(size), uc_strerror(err));
    std::abort();
}
}  // namespace

// Only provides zeroed host memory; the program sees it once the pointer is given to map(). A size
// of zero makes mmap fail and so aborts.
u8* AddressSpace::allocate(u64 size) {
    // Reserved, not committed: a heap the program never touches costs the host nothing.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "nxemu: no host memory for 0x%llx bytes of the console's\n",
                     static_cast<unsigned long long>(size));
        std::abort();
    }
    auto block = std::make_unique<HostBlock>();
    block->base = p;
    block->size = size;
    std::unique_lock lk(m_lock);
    m_host.push_back(std::move(block));
    return static_cast<u8*>(p);
}

// The answer can be out of date once the lock is released, which is why map() checks again under
// its own lock.
bool AddressSpace::isFree(u64 address, u64 size) const {
    std::shared_lock lk(m_lock);
    return isFreeLocked(address, size);
}

// The caller holds m_lock, shared or exclusive. An empty range counts as not free.
bool AddressSpace::isFreeLocked(u64 address, u64 size) const {
    if (size == 0 || !within(address, size, layout::AddressSpaceStart, layout::AddressSpaceEnd - layout::AddressSpaceStart)) {
        return false;
    }
    auto it = m_blocks.upper_bound(address);
    if (it != m_blocks.begin()) {
        // Blocks do not overlap, so of those starting at or before the address only the nearest
        // can reach past it.
        auto prev = std::prev(it);
        if (prev->first + prev->second.size > address) return false;
    }
    return it == m_blocks.end() || it->first >= address + size;
}

bool AddressSpace::map(u64 address, u64 size, MemState state, u32 permission, u8* host) {
    // The CPU's map changes only between turns: another thread may be running on it.
    std::lock_guard cpu(m_cpuLock);
    std::unique_lock lk(m_lock);
    // OR-ing address and size tests both for page alignment at once: a low bit set in either one
    // refuses the mapping.
    if ((address | size) & (PageSize - 1) || !isFreeLocked(address, size)) return false;
    // The permission bits go to Unicorn unchanged, so they must have the same values as its own
    // protection flags.
    const uc_err err = uc_mem_map_ptr(m_cpu, address, size, permission, host);
    if (err != UC_ERR_OK) cpuRefused("map", address, size, err);
    m_blocks[address] = Block{size, state, permission, 0, host};
    return true;
}

// Makes the address a block boundary if it falls inside a block, and otherwise does nothing.
// Splitting 0x10000 (size 0x4000) at 0x11000 leaves a head of 0x1000 and adds a tail of 0x3000
// whose host pointer is 0x1000 further on. The caller holds m_lock exclusively; Unicorn's map is
// not touched.
void AddressSpace::splitAt(u64 address) {
    auto it = m_blocks.upper_bound(address);
    if (it == m_blocks.begin()) return;
    --it;
    const u64 start = it->first;
    Block& b = it->second;
    if (start == address || start + b.size <= address) return;
    Block tail = b;
    // Computed before the head is shortened: with the new b.size the tail would come out as zero.
    tail.size = start + b.size - address;
    tail.host = b.host + (address - start);
    b.size = address - start;
    m_blocks[address] = tail;
}

void AddressSpace::unmap(u64 address, u64 size) {
    std::lock_guard cpu(m_cpuLock);
    std::unique_lock lk(m_lock);
    splitAt(address);
    splitAt(address + size);
    // After both splits, a block that starts inside the range also ends inside it, so whole blocks
    // can be removed. Gaps are simply skipped.
    for (auto it = m_blocks.lower_bound(address); it != m_blocks.end() && it->first < address + size;) {
        const uc_err err = uc_mem_unmap(m_cpu, it->first, it->second.size);
        if (err != UC_ERR_OK) cpuRefused("unmap", it->first, it->second.size, err);
        // Only the record goes; the host memory stays in m_host.
        it = m_blocks.erase(it);
    }
}

void AddressSpace::protect(u64 address, u64 size, u32 permission) {
    std::lock_guard cpu(m_cpuLock);
    std::unique_lock lk(m_lock);
    // Without the splits the new permission would spread to the parts of the edge blocks outside
    // the range. The pieces are not joined again here; query() joins them when it reports.
    splitAt(address);
    splitAt(address + size);
    for (auto it = m_blocks.lower_bound(address); it != m_blocks.end() && it->first < address + size; ++it) {
        const uc_err err = uc_mem_protect(m_cpu, it->first, it->second.size, permission);
        if (err != UC_ERR_OK) cpuRefused("protect", it->first, it->second.size, err);
        it->second.permission = permission;
    }
}

// Attributes exist only in the records, so neither the CPU nor its lock is involved.
void AddressSpace::setAttribute(u64 address, u64 size, u32 mask, u32 value) {
    std::unique_lock lk(m_lock);
    splitAt(address);
    splitAt(address + size);
    for (auto it = m_blocks.lower_bound(address); it != m_blocks.end() && it->first < address + size; ++it) {
        // Bits outside the mask survive: attribute 0x1 with mask 0x8 and value 0x8 becomes 0x9.
        it->second.attribute = (it->second.attribute & ~mask) | (value & mask);
    }
}

// True when blocks cover the whole range without a gap and each one matches. MemState::Free as
// state and ~0u as permission mean "do not compare"; the attribute is compared in every case.
bool AddressSpace::uniform(u64 address, u64 size, MemState state, u32 attribute, u32 permission) const {
    if (size == 0) return false;
    std::shared_lock lk(m_lock);
    auto it = m_blocks.upper_bound(address);
    if (it == m_blocks.begin()) return false;
    --it;
    u64 at = address;
    const u64 end = address + size;
    if (end < address) return false;
    while (at < end) {
        // The first block may start before the range, but each later one must begin exactly where
        // the last ended, or there is a gap.
        if (it == m_blocks.end() || it->first > at || it->first + it->second.size <= at) return false;
        const Block& b = it->second;
        if ((state != MemState::Free && b.state != state) || b.attribute != attribute) return false;
        if (permission != ~0u && b.permission != permission) return false;
        at = it->first + b.size;
        ++it;
    }
    return true;
}

MemInfo AddressSpace::query(u64 address) const {
    MemInfo info;
    if (address < layout::AddressSpaceStart || address >= layout::AddressSpaceEnd) {
        const bool below = address < layout::AddressSpaceStart;
        info.address = below ? 0 : layout::AddressSpaceEnd;
        // Unsigned wraparound: zero minus the end gives the distance from there to the top of the
        // 64-bit range.
        info.size = below ? layout::AddressSpaceStart : 0 - layout::AddressSpaceEnd;
        info.state = u32(MemState::Inaccessible);
        return info;
    }
    std::shared_lock lk(m_lock);
    auto it = m_blocks.upper_bound(address);
    const u64 gapEnd = it == m_blocks.end() ? layout::AddressSpaceEnd : it->first;
    if (it != m_blocks.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second.size > address) {
            // The kernel reports neighbours that are alike as one block.
            auto first = prev;
            while (first != m_blocks.begin()) {
                auto before = std::prev(first);
                const Block &a = before->second, &b = first->second;
                if (before->first + a.size != first->first || a.state != b.state || a.permission != b.permission ||
                    a.attribute != b.attribute) {
                    break;
                }
                first = before;
            }
            u64 end = prev->first + prev->second.size;
            for (auto next = it; next != m_blocks.end() && next->first == end; ++next) {
                const Block& b = next->second;
                if (b.state != prev->second.state || b.permission != prev->second.permission ||
                    b.attribute != prev->second.attribute) {
                    break;
                }
                end += b.size;
            }
            info.address = first->first;
            info.size = end - first->first;
            info.state = u32(prev->second.state);
            info.permission = prev->second.permission;
            info.attribute = prev->second.attribute;
            return info;
        }
        // The address lies in a gap, reported in full: with blocks at 0x10000 (size 0x2000) and
        // 0x15000, asking for 0x13000 gives 0x12000 with size 0x3000.
        info.address = prev->first + prev->second.size;
    } else {
        info.address = layout::AddressSpaceStart;
    }
    info.size = gapEnd - info.address;
    info.state = u32(MemState::Free);
    return info;
}

// Turns a program range into one host pointer, or null if part of it is unmapped, lacks the
// permission, or is not contiguous on the host. The lock is released on return, so the pointer
// does not keep the mapping in place.
u8* AddressSpace::host(u64 address, u64 size, bool write) const {
    std::shared_lock lk(m_lock);
    auto it = m_blocks.upper_bound(address);
    if (it == m_blocks.begin()) return nullptr;
    --it;
    const Block& b = it->second;
    if (it->first + b.size <= address) return nullptr;
    const u32 need = write ? PermWrite : PermRead;
    // The kernel reads what the caller could read; a range over several blocks must be one host run.
    u64 at = address;
    const u64 end = address + size;
    if (end < address) return nullptr;
    for (auto cur = it; at < end; ++cur) {
        if (cur == m_blocks.end() || cur->first > at) return nullptr;
        const Block& c = cur->second;
        // Pieces of one split block pass, since splitAt() keeps their host pointers in step: a
        // block 0x1000 further on must also be 0x1000 further on in host memory.
        if ((c.permission & need) != need || c.host != b.host + (cur->first - it->first)) {
            return nullptr;
        }
        at = cur->first + c.size;
    }
    return b.host + (address - it->first);
}

// Counts mapped ranges rather than allocated memory, so what was allocated but is not mapped is
// left out.
u64 AddressSpace::mappedBytes() const {
    std::shared_lock lk(m_lock);
    u64 total = 0;
    for (const auto& [address, b] : m_blocks) total += b.size;
    return total;
}

}  // namespace nxemu
