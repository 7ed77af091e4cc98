#include "nxipc/descriptors.hpp"

namespace nxipc {

namespace {

constexpr std::uint32_t bits(std::uint64_t value, unsigned from, unsigned count) {
    return static_cast<std::uint32_t>((value >> from) & ((1ull << count) - 1));
}

}  // namespace

// Word 0: type 0-15, X count 16-19, A count 20-23, B count 24-27, W count 28-31.
// Word 1: data words 0-9, C mode 10-13, (zero 14-19), receive list offset 20-30, handle
// descriptor follows 31.
std::array<std::uint32_t, 2> packHeader(const Header& h) {
    return {h.type | bits(h.pointers, 0, 4) << 16 | bits(h.sends, 0, 4) << 20 | bits(h.receives, 0, 4) << 24 |
                bits(h.exchanges, 0, 4) << 28,
            bits(h.dataWords, 0, 10) | bits(h.receiveMode, 0, 4) << 10 | bits(h.receiveListOffset, 0, 11) << 20 |
                (h.handleDescriptor ? 1u << 31 : 0u)};
}

Header unpackHeader(std::array<std::uint32_t, 2> w) {
    Header h;
    h.type = static_cast<std::uint16_t>(bits(w[0], 0, 16));
    h.pointers = static_cast<std::uint8_t>(bits(w[0], 16, 4));
    h.sends = static_cast<std::uint8_t>(bits(w[0], 20, 4));
    h.receives = static_cast<std::uint8_t>(bits(w[0], 24, 4));
    h.exchanges = static_cast<std::uint8_t>(bits(w[0], 28, 4));
    h.dataWords = static_cast<std::uint16_t>(bits(w[1], 0, 10));
    h.receiveMode = static_cast<std::uint8_t>(bits(w[1], 10, 4));
    h.receiveListOffset = static_cast<std::uint16_t>(bits(w[1], 20, 11));
    h.handleDescriptor = bits(w[1], 31, 1) != 0;
    return h;
}

// Send PID 0, copy handles 1-4, move handles 5-8; the rest zero.
std::uint32_t packHandleHeader(const HandleHeader& h) {
    return (h.sendPid ? 1u : 0u) | bits(h.copies, 0, 4) << 1 | bits(h.moves, 0, 4) << 5;
}

HandleHeader unpackHandleHeader(std::uint32_t w) {
    return {bits(w, 0, 1) != 0, static_cast<std::uint8_t>(bits(w, 1, 4)), static_cast<std::uint8_t>(bits(w, 5, 4))};
}

// Word 0: index 0-5, address bits 36-41 at 6-11, address bits 32-35 at 12-15, size 16-31.
// Word 1: address bits 0-31.
std::array<std::uint32_t, 2> packPointer(const PointerDescriptor& p) {
    return {bits(p.index, 0, 6) | bits(p.address, 36, 6) << 6 | bits(p.address, 32, 4) << 12 |
                static_cast<std::uint32_t>(p.size) << 16,
            bits(p.address, 0, 32)};
}

PointerDescriptor unpackPointer(std::array<std::uint32_t, 2> w) {
    PointerDescriptor p;
    p.index = static_cast<std::uint8_t>(bits(w[0], 0, 6));
    p.address = w[1] | std::uint64_t{bits(w[0], 12, 4)} << 32 | std::uint64_t{bits(w[0], 6, 6)} << 36;
    p.size = static_cast<std::uint16_t>(bits(w[0], 16, 16));
    return p;
}

// Word 0: size bits 0-31. Word 1: address bits 0-31. Word 2: mode 0-1, address bits 36-57 at
// 2-23, size bits 32-35 at 24-27, address bits 32-35 at 28-31.
std::array<std::uint32_t, 3> packMap(const MapDescriptor& m) {
    return {bits(m.size, 0, 32), bits(m.address, 0, 32),
            bits(static_cast<std::uint8_t>(m.mode), 0, 2) | bits(m.address, 36, 22) << 2 | bits(m.size, 32, 4) << 24 |
                bits(m.address, 32, 4) << 28};
}

MapDescriptor unpackMap(std::array<std::uint32_t, 3> w) {
    MapDescriptor m;
    m.size = w[0] | std::uint64_t{bits(w[2], 24, 4)} << 32;
    m.address = w[1] | std::uint64_t{bits(w[2], 28, 4)} << 32 | std::uint64_t{bits(w[2], 2, 22)} << 36;
    m.mode = static_cast<MapMode>(bits(w[2], 0, 2));
    return m;
}

// Word 0: address bits 0-31. Word 1: address bits 32-47 at 0-15, size 16-31.
std::array<std::uint32_t, 2> packReceive(const ReceiveDescriptor& r) {
    return {bits(r.address, 0, 32), bits(r.address, 32, 16) | static_cast<std::uint32_t>(r.size) << 16};
}

ReceiveDescriptor unpackReceive(std::array<std::uint32_t, 2> w) {
    return {w[0] | std::uint64_t{bits(w[1], 0, 16)} << 32, static_cast<std::uint16_t>(bits(w[1], 16, 16))};
}

}  // namespace nxipc
