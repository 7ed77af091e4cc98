#pragma once

// nvmap's handles on the server side: a handle made with a size, given guest memory by ALLOC,
// and an id the display's buffers name it by.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace nxserve {

struct NvMapBuffer {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    std::uint64_t address = 0;  // 0 until allocated
    std::uint32_t align = 0;
    std::uint8_t kind = 0;
};

/** Shared by nvdrv, which makes the handles, and the binder, which finds a buffer's memory by id. */
class NvMapTable {
public:
    /** A new handle; nothing for a size of 0. */
    std::optional<std::uint32_t> create(std::uint32_t size);
    /** False for an unknown handle or one allocated already. */
    bool alloc(std::uint32_t handle, std::uint64_t address, std::uint32_t align, std::uint8_t kind);
    std::optional<NvMapBuffer> byHandle(std::uint32_t handle) const;
    /** The handle of an id, for FROM_ID. */
    std::optional<std::uint32_t> handleOf(std::uint32_t id) const;
    /** The buffer an id names, once allocated. */
    std::optional<NvMapBuffer> byId(std::uint32_t id) const;
    /** The buffer as it was; nothing for an unknown handle. */
    std::optional<NvMapBuffer> free(std::uint32_t handle);

private:
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, NvMapBuffer> m_handles;
    std::uint32_t m_next = 1;
};

}  // namespace nxserve
