#pragma once

// A command's answer as a value, built up by the command: result, raw output, handles, domain
// objects and the X descriptors of what it wrote to the client's C buffers.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "nxipc/descriptors.hpp"

namespace nxipc {

struct Response {
    std::uint32_t result = 0;
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> copyHandles;
    std::vector<std::uint32_t> moveHandles;
    /** Domain object ids; outside a domain a new object is a session, sent as a move handle. */
    std::vector<std::uint32_t> objects;
    std::vector<PointerDescriptor> pointers;

    Response& fail(std::uint32_t code) {
        result = code;
        return *this;
    }
    /** Appends @p value's bytes to the raw output, as the client's struct lays them out. */
    template <class T>
    Response& out(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        data.insert(data.end(), bytes, bytes + sizeof value);
        return *this;
    }
    Response& copy(std::uint32_t handle) {
        copyHandles.push_back(handle);
        return *this;
    }
    Response& move(std::uint32_t handle) {
        moveHandles.push_back(handle);
        return *this;
    }
    Response& object(std::uint32_t id) {
        objects.push_back(id);
        return *this;
    }
    /** Says that @p size bytes were written at @p address, the C buffer paired by @p index. */
    Response& pointer(std::uint64_t address, std::uint16_t size, std::uint8_t index) {
        pointers.push_back({address, size, index});
        return *this;
    }
};

}  // namespace nxipc
