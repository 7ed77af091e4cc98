#pragma once

// The kernel objects a service hands the program as copy handles: shared memory, whose bytes the
// server side holds and writes, and the readable end of an event the simulated kernel signals.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace nxserve {

/** How the program may map a shared memory; the console's Perm_* bits. */
enum class Permission : std::uint32_t {
    Read = 1,
    ReadWrite = 3,
};

/**
 * Memory the service writes and the program maps (svcMapSharedMemory). Its bytes are whole
 * host pages of their own, zeroed, and stay at one address for the object's life, so the
 * emulator maps them into the guest as they are instead of copying.
 */
class SharedMemory {
public:
    SharedMemory(std::size_t size, Permission permission);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    /** Page-aligned, size() bytes; a size that is no whole number of pages is rounded up behind. */
    std::span<std::uint8_t> bytes() { return {m_bytes, m_size}; }
    std::span<const std::uint8_t> bytes() const { return {m_bytes, m_size}; }
    std::size_t size() const { return m_size; }
    Permission permission() const { return m_permission; }

private:
    std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mapped = 0;
    Permission m_permission;
};

/**
 * The readable end of an event of the simulated kernel: a guest wait on its handle is a wait on
 * that event, and the service signals it through the kernel. Closes the event with its last
 * holder, unless borrowed from an owner that outlives it (the display's vertical sync).
 */
class ReadableEvent {
public:
    enum Ownership { Owned, Borrowed };
    explicit ReadableEvent(std::uint32_t kernelEvent, Ownership ownership = Owned)
        : m_event(kernelEvent), m_owned(ownership == Owned) {}
    ~ReadableEvent();
    ReadableEvent(const ReadableEvent&) = delete;
    ReadableEvent& operator=(const ReadableEvent&) = delete;

    /** The simulated kernel's handle of the event. */
    std::uint32_t kernelEvent() const { return m_event; }

private:
    std::uint32_t m_event;
    bool m_owned;
};

/**
 * The part of the guest's handle table that holds kernel objects; the emulator's table
 * implements it beside GuestHandles. Each gives a new handle, nothing when the table is full.
 */
class KernelHandles {
public:
    virtual ~KernelHandles() = default;
    virtual std::optional<std::uint32_t> addSharedMemory(std::shared_ptr<SharedMemory> memory) = 0;
    virtual std::optional<std::uint32_t> addEvent(std::shared_ptr<ReadableEvent> event) = 0;
};

}  // namespace nxserve
