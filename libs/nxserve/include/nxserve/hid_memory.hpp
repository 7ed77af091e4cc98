#pragma once

// hid's shared memory as the console lays it out, and the writer that puts the simulated
// console's input into it each time the console samples, as the console's input driver does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "nxserve/kernel_objects.hpp"

namespace nxserve::hidmem {

inline constexpr std::size_t Size = 0x40000;

/* A ring of states: its header, then entries of the sampling number and the state. */
inline constexpr std::size_t LifoEntries = 17;
inline constexpr std::size_t LifoBufferCount = 0x08;  // u64: the entries the ring holds
inline constexpr std::size_t LifoTail = 0x10;         // u64: the newest entry's slot
inline constexpr std::size_t LifoCount = 0x18;        // u64: how many entries are valid
inline constexpr std::size_t LifoStorage = 0x20;

/* The touch screen's ring. */
inline constexpr std::size_t TouchScreen = 0x400;
inline constexpr std::size_t TouchStateSize = 0x290;
inline constexpr std::size_t TouchCount = 0x08;   // s32, within a state
inline constexpr std::size_t TouchPoints = 0x10;  // the first of 16 points, within a state
inline constexpr std::size_t TouchPointSize = 0x28;

/* The controllers: ten entries (players 1 to 8, handheld, other), a ring per style in each. */
inline constexpr std::size_t Npad = 0x9A00;
inline constexpr std::size_t NpadEntrySize = 0x5000;
inline constexpr std::size_t NpadStyleSet = 0x00;        // u32, within an entry
inline constexpr std::size_t NpadAssignmentMode = 0x04;  // u32, within an entry: 0 dual
inline constexpr std::size_t NpadFirstLifo = 0x28;
inline constexpr std::size_t NpadLifoSize = 0x350;
inline constexpr std::size_t NpadStateSize = 0x28;
inline constexpr std::size_t NpadButtons = 0x08;     // u64, within a state
inline constexpr std::size_t NpadSticks = 0x10;      // two pairs of s32, within a state
inline constexpr std::size_t NpadAttributes = 0x20;  // u32, within a state
inline constexpr std::uint32_t NpadConnected = 1;

/** The styles with a ring of common states, in the order the rings lie in an entry. */
enum class NpadStyle { FullKey, Handheld, JoyDual, JoyLeft, JoyRight };

/** The entry of a controller id (HidNpadIdType); nothing for an id the console has none for. */
std::optional<std::size_t> npadEntry(std::uint32_t id);
/** Where entry @p entry starts. */
std::size_t npadEntryOffset(std::size_t entry);
/** Where the ring of @p style in entry @p entry starts. */
std::size_t npadLifo(std::size_t entry, NpadStyle style);
/** Where slot @p slot of a ring at @p lifo starts, for states of @p stateSize bytes. */
std::size_t lifoEntry(std::size_t lifo, std::size_t slot, std::size_t stateSize);

/** One controller state, as it goes into a ring. */
struct NpadState {
    std::uint64_t buttons = 0;
    std::int32_t sticks[2][2] = {};
    std::uint32_t attributes = NpadConnected;
};

struct TouchPoint {
    std::uint32_t finger = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

/**
 * Appends a state to the ring at @p lifo: the slot after the newest, its sampling numbers one
 * past the newest's, then the tail and count that make it visible to the reader.
 */
void pushNpad(std::span<std::uint8_t> memory, std::size_t lifo, const NpadState& state);
void pushTouch(std::span<std::uint8_t> memory, std::span<const TouchPoint> points);

/**
 * The shared memory one applet resource hands out. Player 1 reads as a full controller and the
 * handheld console as itself, both the front end's one controller, as the stand-in's reader has it.
 */
class InputMemory {
public:
    InputMemory();

    const std::shared_ptr<SharedMemory>& memory() const { return m_memory; }
    /** Samples the simulated console's controller, and its touch screen once activated, into the rings. */
    void sample();

private:
    std::shared_ptr<SharedMemory> m_memory;
};

/**
 * Samples into every applet resource's memory still held: the emulator calls it at the
 * console's sampling pace, as the console's input driver runs on its own.
 */
void sampleAll();
/** Registers @p memory for sampleAll until its last holder lets go. */
void track(const std::shared_ptr<InputMemory>& memory);

}  // namespace nxserve::hidmem
