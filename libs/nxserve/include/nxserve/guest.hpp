#pragma once

// What the emulator lends the services: the guest's memory for buffers, and its handle table for
// the sessions and ports a command hands back.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace nxserve {

class Session;

/** The guest's address space; nothing here touches host memory at a guest address. */
class GuestMemory {
public:
    virtual ~GuestMemory() = default;
    /** Whether [address, address + size) is mapped, so that a buffer is checked before it is sized. */
    virtual bool mapped(std::uint64_t address, std::uint64_t size) const = 0;
    /** False, and @p out untouched, when any byte lies outside mapped memory. */
    virtual bool read(std::uint64_t address, std::span<std::uint8_t> out) const = 0;
    virtual bool write(std::uint64_t address, std::span<const std::uint8_t> bytes) = 0;
};

/** The guest's handle table. */
class GuestHandles {
public:
    virtual ~GuestHandles() = default;
    /** A new handle for @p session; nothing when the table is full. */
    virtual std::optional<std::uint32_t> addSession(std::shared_ptr<Session> session) = 0;
    /** A new handle for the server port of a service the program registered as @p name. */
    virtual std::optional<std::uint32_t> addPort(std::string_view name) = 0;
    /** Closes a handle this side made, e.g. for an answer that could not be written. */
    virtual void close(std::uint32_t handle) = 0;
};

}  // namespace nxserve
