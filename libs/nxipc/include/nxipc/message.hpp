#pragma once

// The message as the 0x100-byte command buffer holds it, below either protocol: the header,
// the handle descriptor, the descriptors, where the raw data lies and the receive list. It is
// read and written within those bytes only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "nxipc/descriptors.hpp"
#include "nxipc/outcome.hpp"

namespace nxipc {

inline constexpr std::size_t MessageSize = 0x100;
using MessageBytes = std::span<const std::uint8_t, MessageSize>;
using MessageOut = std::span<std::uint8_t, MessageSize>;

/** A message's parts, the raw data left in place (its offset and size in the buffer). */
struct Message {
    Header header;
    HandleHeader handleHeader;
    std::uint64_t pid = 0;  // meaningful when handleHeader.sendPid
    std::vector<std::uint32_t> copyHandles;
    std::vector<std::uint32_t> moveHandles;
    std::vector<PointerDescriptor> pointers;  // X
    std::vector<MapDescriptor> sends;         // A
    std::vector<MapDescriptor> receives;      // B
    std::vector<MapDescriptor> exchanges;     // W
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;
    std::vector<ReceiveDescriptor> receiveList;  // C
};

/** The parts of @p bytes; a count or an offset that runs past the buffer is a fault. */
Outcome<Message> parseMessage(MessageBytes bytes);

/**
 * Writes @p message's header, handle descriptor, handles and X, A, B and W descriptors into
 * @p out and zeroes the data words that follow; the counts and the data size are taken from the
 * vectors and dataSize (rounded up to words), not from the header, whose type alone is used.
 * Gives the raw data's offset, or a fault when a part does not fit its field or the buffer.
 */
Outcome<std::size_t> writeMessage(const Message& message, MessageOut out);

std::uint32_t readWord(MessageBytes bytes, std::size_t offset);
void writeWord(MessageOut out, std::size_t offset, std::uint32_t value);

}  // namespace nxipc
