/*
 * Feeds the host's pad and touch input to guests through shared memory laid out as rings of
 * timestamp-like sampling numbers and states. sampleAll collects the tracked memories still alive
 * and has each take a sample, which pushes one state into each ring concerned. push relies on a
 * single writer per memory, since it reads the count and tail and later stores them without a
 * lock; the guest may read meanwhile. Tracking holds weak pointers, so it does not keep a memory
 * alive.
 */
#include "nxserve/hid_memory.hpp"

#include <switch.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "nxhost/input.hpp"

namespace nxserve::hidmem {

namespace {

constexpr std::size_t HandheldEntry = 8;
constexpr std::size_t OtherEntry = 9;
// The reader may be copying the oldest entry while the next is written: one slot stays out of count.
constexpr std::uint64_t MaxCount = LifoEntries - 1;

template <class T>
T load(std::span<const std::uint8_t> memory, std::size_t at) {
    // Copied rather than cast, so the offset need not be aligned for T.
    T value;
    std::memcpy(&value, memory.data() + at, sizeof value);
    return value;
}

// T sets how many bytes are written, so callers name it where the argument's own type could have
// another width.
template <class T>
void store(std::span<std::uint8_t> memory, std::size_t at, T value) {
    std::memcpy(memory.data() + at, &value, sizeof value);
}

/** Stores a word the guest may be reading at that moment; the memory's words are 8-byte aligned. */
void publish(std::span<std::uint8_t> memory, std::size_t at, std::uint64_t value) {
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(memory.data() + at))
        .store(value, std::memory_order_release);
}

/**
 * Writes the slot after the newest and publishes it. The state is in place before the tail
 * names it; the reader's check of the entry's two sampling numbers catches a slot rewritten
 * while it copied.
 */
template <class Fill>
void push(std::span<std::uint8_t> memory, std::size_t lifo, std::size_t stateSize, Fill fill) {
    const auto count = load<std::uint64_t>(memory, lifo + LifoCount);
    const auto tail = load<std::uint64_t>(memory, lifo + LifoTail);
    // The tail means something only once count is nonzero. The first push therefore uses slot 0
    // and sampling number 1; later ones add one to the number in the entry the tail names.
    const std::uint64_t newest =
        count == 0 ? 0 : load<std::uint64_t>(memory, lifoEntry(lifo, std::size_t(tail % LifoEntries), stateSize));
    // Wraps around: after slot LifoEntries - 1 comes slot 0, which overwrites the oldest entry.
    const std::size_t slot = count == 0 ? 0 : std::size_t((tail + 1) % LifoEntries);
    const std::size_t entry = lifoEntry(lifo, slot, stateSize);
    const std::uint64_t sampling = newest + 1;
    store(memory, entry, sampling);
    // Clears what the slot held a round ago, so fields that fill leaves out read as zero, such as
    // touch points beyond the new count.
    std::memset(memory.data() + entry + 8, 0, stateSize);
    store(memory, entry + 8, sampling);  // the state's own sampling number
    fill(entry + 8);
    store<std::uint64_t>(memory, lifo + LifoBufferCount, LifoEntries);
    // The tail is stored with release order, so the state is in place before a reader sees it.
    publish(memory, lifo + LifoTail, slot);
    // The count grows by one per push until MaxCount and stays there while the tail keeps
    // circling.
    store<std::uint64_t>(memory, lifo + LifoCount, std::min(count + 1, MaxCount));
}

// A static inside a function is built on first use, under the language's own locking, so it is
// ready even for callers that run during static initialization.
std::mutex& trackedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::weak_ptr<InputMemory>>& tracked() {
    static std::vector<std::weak_ptr<InputMemory>> memories;
    return memories;
}

}  // namespace

// Maps a controller id to its place in memory. Ids up to No8 are their own index; the handheld and
// other ids lie further up and are folded into the two entries after them. Null means the id has
// no entry.
std::optional<std::size_t> npadEntry(std::uint32_t id) {
    if (id <= HidNpadIdType_No8) return id;
    if (id == HidNpadIdType_Handheld) return HandheldEntry;
    if (id == HidNpadIdType_Other) return OtherEntry;
    return std::nullopt;
}

std::size_t npadEntryOffset(std::size_t entry) { return Npad + entry * NpadEntrySize; }

std::size_t npadLifo(std::size_t entry, NpadStyle style) {
    return npadEntryOffset(entry) + NpadFirstLifo + std::size_t(style) * NpadLifoSize;
}

// Each slot is an 8-byte sampling number followed by the state, so a 40-byte state puts slots 48
// bytes apart.
std::size_t lifoEntry(std::size_t lifo, std::size_t slot, std::size_t stateSize) {
    return lifo + LifoStorage + slot * (8 + stateSize);
}

void pushNpad(std::span<std::uint8_t> memory, std::size_t lifo, const NpadState& state) {
    push(memory, lifo, NpadStateSize, [&](std::size_t at) {
        store(memory, at + NpadButtons, state.buttons);
        for (std::size_t stick = 0; stick < 2; stick++) {
            // Each stick takes 8 bytes, x and then y, so the second stick's y lies 12 bytes past
            // NpadSticks.
            store(memory, at + NpadSticks + stick * 8, state.sticks[stick][0]);
            store(memory, at + NpadSticks + stick * 8 + 4, state.sticks[stick][1]);
        }
        store(memory, at + NpadAttributes, state.attributes);
    });
}

void pushTouch(std::span<std::uint8_t> memory, std::span<const TouchPoint> points) {
    // Extra points are dropped, which keeps the writes below within the touches a state has room
    // for.
    const std::size_t count = std::min<std::size_t>(points.size(), nxhost::InputDevice::MaxTouches);
    push(memory, TouchScreen, TouchStateSize, [&](std::size_t at) {
        store(memory, at + TouchCount, std::int32_t(count));
        for (std::size_t i = 0; i < count; i++) {
            const std::size_t point = at + TouchPoints + i * TouchPointSize;
            store(memory, point + 0x0C, points[i].finger);
            store(memory, point + 0x10, points[i].x);
            store(memory, point + 0x14, points[i].y);
        }
    });
}

// Only entry 0 and the handheld entry are given a style, the same two whose rings sample() fills;
// change them together.
InputMemory::InputMemory() : m_memory(std::make_shared<SharedMemory>(Size, Permission::Read)) {
    const std::span<std::uint8_t> bytes = m_memory->bytes();
    store<std::uint32_t>(bytes, npadEntryOffset(0) + NpadStyleSet, HidNpadStyleTag_NpadFullKey);
    store<std::uint32_t>(bytes, npadEntryOffset(HandheldEntry) + NpadStyleSet, HidNpadStyleTag_NpadHandheld);
}

void InputMemory::sample() {
    nxhost::InputDevice& input = nxhost::Console::get().input();
    // Sampled once and pushed twice, so both entries show the same input for this round.
    const nxhost::InputDevice::PadSample pad = input.samplePad();
    NpadState state;
    state.buttons = pad.buttons;
    for (std::size_t stick = 0; stick < 2; stick++) {
        state.sticks[stick][0] = pad.sticks[stick].x;
        state.sticks[stick][1] = pad.sticks[stick].y;
    }
    const std::span<std::uint8_t> bytes = m_memory->bytes();
    pushNpad(bytes, npadLifo(0, NpadStyle::FullKey), state);
    pushNpad(bytes, npadLifo(HandheldEntry, NpadStyle::Handheld), state);
    // Until the touch screen is initialized its ring gets no entries at all, not even empty ones.
    if (!input.touchScreenInitialized()) return;
    const HidTouchScreenState touch = input.sampleTouchScreen();
    std::vector<TouchPoint> points;
    for (s32 i = 0; i < touch.count; i++) {
        points.push_back({touch.touches[i].finger_id, touch.touches[i].x, touch.touches[i].y});
    }
    pushTouch(bytes, points);
}

void track(const std::shared_ptr<InputMemory>& memory) {
    std::lock_guard lock(trackedMutex());
    // Expired entries are dropped whenever a new memory arrives, so the list does not keep growing
    // as memories come and go.
    std::erase_if(tracked(), [](const std::weak_ptr<InputMemory>& held) { return held.expired(); });
    tracked().push_back(memory);
}

void sampleAll() {
    // The shared pointers taken here keep each memory alive through its sample. Sampling happens
    // after the mutex is released, so track() does not wait for it.
    std::vector<std::shared_ptr<InputMemory>> live;
    {
        std::lock_guard lock(trackedMutex());
        for (const std::weak_ptr<InputMemory>& held : tracked()) {
            if (auto memory = held.lock()) live.push_back(std::move(memory));
        }
    }
    for (const auto& memory : live) memory->sample();
}

}  // namespace nxserve::hidmem
