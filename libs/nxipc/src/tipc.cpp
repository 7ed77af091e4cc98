/*
 * Converts between TIPC raw data and requests or responses: the message type alone selects close
 * or a command, and an answer is a result word followed by its data.
 */
#include <cstring>
#include <string>

#include "protocols.hpp"

namespace nxipc::detail {

namespace {

constexpr std::uint16_t CloseType = 15;
// A command's id is carried in the message type, offset past the types CMIF uses.
constexpr std::uint16_t FirstCommandType = 16;

}  // namespace

std::optional<Fault> readTipc(const Message& message, MessageBytes bytes, Request& request) {
    const std::uint16_t type = message.header.type;
    if (type == CloseType) {
        request.kind = RequestKind::CloseSession;
        return std::nullopt;
    }
    // Close is handled already, so this leaves 16 and up: type 18 gives command 2, and the
    // subtraction cannot wrap.
    if (type < FirstCommandType) return Fault{"the message type " + std::to_string(type) + " is not a TIPC request"};
    request.kind = RequestKind::Command;
    request.command = type - FirstCommandType;
    request.data = bytes.subspan(message.dataOffset, message.dataSize);
    return std::nullopt;
}

// Must match what writeTipc writes: 6 data bytes need 10.
std::size_t tipcDataSize(const Response& response) { return 4 + response.data.size(); }

void writeTipc(const Response& response, MessageOut out, std::size_t dataOffset) {
    writeWord(out, dataOffset, response.result);
    // Empty data may have a null pointer, which memcpy must not get even for zero bytes.
    if (!response.data.empty()) std::memcpy(out.data() + dataOffset + 4, response.data.data(), response.data.size());
}

}  // namespace nxipc::detail
