/*
 * Keeps the table of nvmap buffers that nvmapIoctl works on, keyed by handle and guarded by one
 * mutex. A buffer is first created with a size, then given guest memory once by alloc, and leaves
 * the table on free. Until alloc its address is 0, which serves as the mark of a buffer without
 * memory.
 */
#include "nxserve/nvmap.hpp"

namespace nxserve {

namespace {

// Ids are not handles on the console: a distinct range keeps a client that mixes them up failing.
constexpr std::uint32_t IdBase = 0x10000;

}  // namespace

std::optional<std::uint32_t> NvMapTable::create(std::uint32_t size) {
    if (size == 0) return std::nullopt;
    std::lock_guard lk(m_mutex);
    const std::uint32_t handle = m_next++;
    // The id is derived from the handle, so handle 3 gets id 0x10003.
    m_handles[handle] = NvMapBuffer{IdBase + handle, size, 0, 0, 0};
    return handle;
}

bool NvMapTable::alloc(std::uint32_t handle, std::uint64_t address, std::uint32_t align, std::uint8_t kind) {
    std::lock_guard lk(m_mutex);
    auto it = m_handles.find(handle);
    // Memory can be attached once: a second alloc, or one with address 0, fails and changes
    // nothing.
    if (it == m_handles.end() || it->second.address != 0 || address == 0) return false;
    it->second.address = address;
    it->second.align = align;
    it->second.kind = kind;
    return true;
}

std::optional<NvMapBuffer> NvMapTable::byHandle(std::uint32_t handle) const {
    std::lock_guard lk(m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> NvMapTable::handleOf(std::uint32_t id) const {
    std::lock_guard lk(m_mutex);
    for (const auto& [handle, buffer] : m_handles) {
        if (buffer.id == id) return handle;
    }
    return std::nullopt;
}

std::optional<NvMapBuffer> NvMapTable::byId(std::uint32_t id) const {
    const std::optional<std::uint32_t> handle = handleOf(id);
    if (!handle) return std::nullopt;
    std::optional<NvMapBuffer> buffer = byHandle(*handle);
    // The lock is released between the two lookups, so the buffer may have been freed meanwhile.
    if (!buffer || buffer->address == 0) return std::nullopt;
    return buffer;
}

std::optional<NvMapBuffer> NvMapTable::free(std::uint32_t handle) {
    std::lock_guard lk(m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return std::nullopt;
    NvMapBuffer was = it->second;
    m_handles.erase(it);
    return was;
}

}  // namespace nxserve
