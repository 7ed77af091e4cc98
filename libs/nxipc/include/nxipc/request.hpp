#pragma once

// A service request decoded: what the server's command needs of the message, as a value.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nxipc/descriptors.hpp"

namespace nxipc {

/** How a session speaks; the session knows, the bytes alone do not say whether it is a domain. */
enum class Protocol { Cmif, CmifDomain, Tipc };

enum class RequestKind {
    Command,       // a command of the session's interface (of a domain object, in a domain)
    Control,       // a command of the session itself: ConvertCurrentObjectToDomain, ...
    CloseSession,  // the client closes its handle
    CloseObject,   // a domain object is closed; the session stays
};

/** The control commands by id. */
enum class ControlCommand : std::uint32_t {
    ConvertCurrentObjectToDomain = 0,
    CopyFromCurrentDomain = 1,
    CloneCurrentObject = 2,
    QueryPointerBufferSize = 3,
    CloneCurrentObjectEx = 4,
};

/** The name of a control command, or nullptr for an id that is none. */
const char* controlCommandName(std::uint32_t id);

enum class BufferTransfer {
    Pointer,  // X: copied into the server's pointer buffer
    Receive,  // C: where the server's pointer data is copied back to
    Mapped,   // A, B or W: the client's memory, mapped
};

enum class BufferDirection { In, Out, InOut };

/** One buffer the request hands the server, in the client's address space. */
struct Buffer {
    BufferTransfer transfer = BufferTransfer::Mapped;
    BufferDirection direction = BufferDirection::In;
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    MapMode mode = MapMode::Normal;  // mapped buffers only
    std::uint8_t index = 0;          // X only: the C buffer it pairs with

    bool operator==(const Buffer&) const = default;
};

struct Request {
    Protocol protocol = Protocol::Cmif;
    RequestKind kind = RequestKind::Command;
    std::uint16_t messageType = 0;
    std::uint32_t command = 0;  // the command id, or the control command's
    std::uint32_t token = 0;    // the context token of a request with context
    /**
     * The command's raw input, pointing into the decoded buffer. Exact in a domain and in TIPC;
     * in a plain CMIF request it runs to the end of the data words (the client's padding and
     * out-pointer sizes after the input): a command reads the prefix it knows.
     */
    std::span<const std::uint8_t> data;
    /** In the message's order: X, A, B, W, C. */
    std::vector<Buffer> buffers;
    std::vector<std::uint32_t> copyHandles;
    std::vector<std::uint32_t> moveHandles;
    std::optional<std::uint64_t> pid;
    std::uint32_t objectId = 0;  // the domain object addressed; 0 outside a domain
    std::vector<std::uint32_t> inObjects;
    bool receiveIntoMessage = false;  // C mode 1: the pointer data is wanted in the message itself

    /** The @p nth buffer (0-based) of a transfer and direction, or nullptr. */
    const Buffer* buffer(BufferTransfer transfer, BufferDirection direction, std::size_t nth = 0) const;
};

}  // namespace nxipc
