// Counts the program's heap (nxhost/heap.hpp). The global operator new and delete put a small
// header before every block, saying its size and whether the program allocated it, so that a
// block counts once wherever it is freed; the rest of new's blocks count as the stand-in's.
// malloc and its kin, in the code linked into the program, are wrapped by the linker (--wrap):
// the program's blocks among them are remembered by address, since a block that the C library
// allocated for itself may reach the same free.
//
// The program's blocks are counted before they are allocated, so that one past the budget ends
// the process before the host gives it memory the console would not have. Every way in ends it
// so: new in all its forms, and nothrow new and malloc too, which on the console return null
// once the heap is spent; a host run that went on past the budget would pass where the overlay
// would be out of memory.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "nxhost/heap.hpp"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
}

namespace {

namespace heap = nxhost::heap;

[[maybe_unused]] const bool g_started = (heap::startCounting(), true);

/* operator new and delete. */

/** Whose a block of new is: the counter's own table of malloc's blocks is nobody's. */
enum class Owner : unsigned char { Program, StandIn, Counter };

// Set while the counter works on its table of the program's malloc blocks.
constinit thread_local bool tl_counterCode = false;

struct alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) Header {
    size_t size;
    Owner owner;
};
static_assert(sizeof(Header) == __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a header keeps the block aligned as new must");

/** Whose a block of new allocated now, on the calling thread, is. */
Owner owner() {
    return tl_counterCode ? Owner::Counter : heap::programAllocates() ? Owner::Program : Owner::StandIn;
}

/**
 * Counts @p size bytes for @p owner before they are allocated; the program's past its budget end
 * the process here.
 */
void count(Owner owner, size_t size) {
    if (owner == Owner::Program) heap::take(size);
    if (owner == Owner::StandIn) heap::standInAllocated(size);
}

/** Takes back what count() counted, for an allocation that failed. */
void uncount(Owner owner, size_t size) {
    if (owner == Owner::Program) heap::released(size);
    if (owner == Owner::StandIn) heap::standInReleased(size);
}

/** @p base has room for a header and @p size bytes, counted for @p owner; the block follows the header. */
void* mark(void* base, size_t size, Owner owner) {
    auto* header = static_cast<Header*>(base);
    header->size = size;
    header->owner = owner;
    return header + 1;
}

/** Forgets the block at @p block; gives back where its allocation began. */
Header* unmark(void* block) {
    Header* header = static_cast<Header*>(block) - 1;
    if (header->owner == Owner::Program) heap::released(header->size);
    if (header->owner == Owner::StandIn) heap::standInReleased(header->size);
    return header;
}

void* allocate(size_t size) {
    if (size > SIZE_MAX - sizeof(Header)) return nullptr;
    const Owner who = owner();
    count(who, size);
    void* base = __real_malloc(sizeof(Header) + size);
    if (base == nullptr) {
        uncount(who, size);
        return nullptr;
    }
    return mark(base, size, who);
}

/** More alignment than a header gives: the header goes at the end of a leading gap of one alignment. */
size_t gapFor(std::align_val_t alignment) { return std::max(size_t(alignment), sizeof(Header)); }

void* allocateAligned(size_t size, std::align_val_t alignment) {
    const size_t gap = gapFor(alignment);
    if (size > SIZE_MAX - gap) return nullptr;
    const Owner who = owner();
    count(who, size);
    void* base = nullptr;
    if (posix_memalign(&base, gap, gap + size) != 0) {
        uncount(who, size);
        return nullptr;
    }
    return mark(static_cast<char*>(base) + gap - sizeof(Header), size, who);
}

void release(void* block) {
    if (block != nullptr) __real_free(unmark(block));
}

void releaseAligned(void* block, std::align_val_t alignment) {
    if (block == nullptr) return;
    unmark(block);
    __real_free(static_cast<char*>(block) - gapFor(alignment));
}

/** As operator new must: the new-handler until there is memory, else bad_alloc. */
template <class Allocate>
void* allocateOrThrow(Allocate&& allocate) {
    for (;;) {
        if (void* block = allocate()) return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocateOrNull(size_t size) noexcept {
    try {
        return allocateOrThrow([&] { return allocate(size); });
    } catch (...) {
        return nullptr;
    }
}

void* allocateAlignedOrNull(size_t size, std::align_val_t alignment) noexcept {
    try {
        return allocateOrThrow([&] { return allocateAligned(size, alignment); });
    } catch (...) {
        return nullptr;
    }
}

/* malloc and its kin: the program's blocks by address. */

/** The counter's own code on the calling thread, for a scope: what it allocates is nobody's. */
class CounterCode {
public:
    CounterCode() : m_previous(tl_counterCode) { tl_counterCode = true; }
    ~CounterCode() { tl_counterCode = m_previous; }
    CounterCode(const CounterCode&) = delete;
    CounterCode& operator=(const CounterCode&) = delete;

private:
    bool m_previous;
};

struct Remembered {
    std::mutex mutex;
    std::unordered_map<void*, size_t> sizes;
};

// Never destroyed: blocks are freed until the process's very end.
Remembered& remembered() {
    static Remembered* r = new Remembered();
    return *r;
}

// How many blocks are remembered, read without the lock: most frees find none.
std::atomic<size_t> g_rememberedCount{0};

/** Notes @p block at @p size; gives the size of a block noted at its address before (0: none). */
size_t note(void* block, size_t size) {
    const CounterCode nobodys;  // the table's own nodes
    Remembered& r = remembered();
    std::lock_guard lock(r.mutex);
    auto [it, added] = r.sizes.emplace(block, size);
    if (added) {
        g_rememberedCount.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // The C library freed the block it was without us: it is gone.
    const size_t stale = it->second;
    it->second = size;
    return stale;
}

/**
 * Remembers @p block as the program's, at the @p size it asked for, as new's blocks count: what
 * the host's allocator gave besides depends on what else it holds, and the figure must not.
 */
void remember(void* block, size_t size) {
    if (const size_t stale = note(block, size)) heap::released(stale);
}

/** Forgets @p block if the program allocated it; gives its counted size (0: not the program's). */
size_t forget(void* block) {
    if (block == nullptr || g_rememberedCount.load(std::memory_order_relaxed) == 0) return 0;
    size_t size = 0;
    {
        const CounterCode nobodys;
        Remembered& r = remembered();
        std::lock_guard lock(r.mutex);
        auto it = r.sizes.find(block);
        if (it == r.sizes.end()) return 0;
        size = it->second;
        r.sizes.erase(it);
        g_rememberedCount.fetch_sub(1, std::memory_order_relaxed);
    }
    heap::released(size);
    return size;
}

/** A block of @p size bytes for the program, counted before @p allocate makes it. */
template <class Allocate>
void* allocateForTheProgram(size_t size, Allocate&& allocate) {
    heap::take(size);
    void* block = allocate();
    if (block != nullptr) {
        remember(block, size);
    } else {
        heap::released(size);
    }
    return block;
}

}  // namespace

extern "C" {

void* __wrap_malloc(size_t size) {
    return heap::programAllocates() ? allocateForTheProgram(size, [&] { return __real_malloc(size); })
                                    : __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
    size_t total = 0;
    // An overflowing product is calloc's own failure to report.
    if (!heap::programAllocates() || __builtin_mul_overflow(count, size, &total)) return __real_calloc(count, size);
    return allocateForTheProgram(total, [&] { return __real_calloc(count, size); });
}

void* __wrap_realloc(void* block, size_t size) {
    // Forgotten first: once it is freed the same address may go to another thread.
    const size_t held = forget(block);
    const bool program = heap::programAllocates();
    if (program) heap::take(size);
    void* moved = __real_realloc(block, size);
    if (moved == nullptr) {
        if (program) heap::released(size);
        // Asked for no bytes, the block is freed; for more, it is still the caller's, unchanged.
        if (size != 0 && held != 0) {
            remember(block, held);
            heap::allocated(held);
        }
        return nullptr;
    }
    if (program) remember(moved, size);
    return moved;
}

void __wrap_free(void* block) {
    forget(block);
    __real_free(block);
}

}  // extern "C"

void* operator new(size_t size) { return allocateOrThrow([&] { return allocate(size); }); }
void* operator new[](size_t size) { return allocateOrThrow([&] { return allocate(size); }); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateOrThrow([&] { return allocateAligned(size, alignment); });
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateOrThrow([&] { return allocateAligned(size, alignment); });
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAlignedOrNull(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAlignedOrNull(size, alignment);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t alignment) noexcept { releaseAligned(block, alignment); }
void operator delete[](void* block, std::align_val_t alignment) noexcept { releaseAligned(block, alignment); }
void operator delete(void* block, size_t, std::align_val_t alignment) noexcept { releaseAligned(block, alignment); }
void operator delete[](void* block, size_t, std::align_val_t alignment) noexcept { releaseAligned(block, alignment); }
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    releaseAligned(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    releaseAligned(block, alignment);
}
