#pragma once

// The words at the head of a message and its descriptors, each packed and unpacked by a pure
// function; the bit layouts are explained beside the functions in descriptors.cpp.

#include <array>
#include <cstdint>

namespace nxipc {

/** The two header words: the message type and how much of each part follows. */
struct Header {
    std::uint16_t type = 0;
    std::uint8_t pointers = 0;    // X: data the server is sent through its pointer buffer
    std::uint8_t sends = 0;       // A: client memory mapped for the server to read
    std::uint8_t receives = 0;    // B: mapped for the server to write
    std::uint8_t exchanges = 0;   // W: mapped both ways
    std::uint16_t dataWords = 0;  // raw data, in 32-bit words
    std::uint8_t receiveMode = 0; // C: 0 none, 1 into the message, 2 one descriptor, n > 2: n - 2
    std::uint16_t receiveListOffset = 0;  // in words from the message start; 0: after the data
    bool handleDescriptor = false;

    bool operator==(const Header&) const = default;
};

/** The handle descriptor that follows the header when it says so. */
struct HandleHeader {
    bool sendPid = false;
    std::uint8_t copies = 0;
    std::uint8_t moves = 0;

    bool operator==(const HandleHeader&) const = default;
};

/** An X descriptor: up to 64 KiB at a 42-bit address, with the index that pairs it with a C. */
struct PointerDescriptor {
    std::uint64_t address = 0;
    std::uint16_t size = 0;
    std::uint8_t index = 0;

    bool operator==(const PointerDescriptor&) const = default;
};

/** How a mapped buffer may be mapped; 2 is not a mode a client may ask for. */
enum class MapMode : std::uint8_t { Normal = 0, NonSecure = 1, Invalid = 2, NonDevice = 3 };

/** An A, B or W descriptor: a 58-bit address and a 36-bit size. */
struct MapDescriptor {
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    MapMode mode = MapMode::Normal;

    bool operator==(const MapDescriptor&) const = default;
};

/** A C descriptor: where the server's pointer data lands, a 48-bit address and 16-bit size. */
struct ReceiveDescriptor {
    std::uint64_t address = 0;
    std::uint16_t size = 0;

    bool operator==(const ReceiveDescriptor&) const = default;
};

// Widths a value must fit before it is packed; the packers drop what lies beyond them.
inline constexpr std::uint64_t PointerAddressLimit = 1ull << 42;
inline constexpr std::uint64_t MapAddressLimit = 1ull << 58;
inline constexpr std::uint64_t MapSizeLimit = 1ull << 36;
inline constexpr std::uint64_t ReceiveAddressLimit = 1ull << 48;
inline constexpr unsigned CountLimit = 16;      // X, A, B, W, copy and move counts: 4 bits
inline constexpr unsigned DataWordLimit = 1024; // 10 bits
inline constexpr unsigned PointerIndexLimit = 64;

std::array<std::uint32_t, 2> packHeader(const Header& header);
Header unpackHeader(std::array<std::uint32_t, 2> words);

std::uint32_t packHandleHeader(const HandleHeader& header);
HandleHeader unpackHandleHeader(std::uint32_t word);

std::array<std::uint32_t, 2> packPointer(const PointerDescriptor& pointer);
PointerDescriptor unpackPointer(std::array<std::uint32_t, 2> words);

std::array<std::uint32_t, 3> packMap(const MapDescriptor& map);
MapDescriptor unpackMap(std::array<std::uint32_t, 3> words);

std::array<std::uint32_t, 2> packReceive(const ReceiveDescriptor& receive);
ReceiveDescriptor unpackReceive(std::array<std::uint32_t, 2> words);

}  // namespace nxipc
