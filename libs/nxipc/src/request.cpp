/*
 * Looks up two things about a request: a control command's name from its id, and a buffer by
 * transfer, direction and position.
 */
#include "nxipc/request.hpp"

namespace nxipc {

const char* controlCommandName(std::uint32_t id) {
    switch (static_cast<ControlCommand>(id)) {
        case ControlCommand::ConvertCurrentObjectToDomain: return "ConvertCurrentObjectToDomain";
        case ControlCommand::CopyFromCurrentDomain: return "CopyFromCurrentDomain";
        case ControlCommand::CloneCurrentObject: return "CloneCurrentObject";
        case ControlCommand::QueryPointerBufferSize: return "QueryPointerBufferSize";
        case ControlCommand::CloneCurrentObjectEx: return "CloneCurrentObjectEx";
    }
    // Ids outside the enumerators above end here, so a caller must expect null.
    return nullptr;
}

const Buffer* Request::buffer(BufferTransfer transfer, BufferDirection direction, std::size_t nth) const {
    for (const Buffer& b : buffers) {
        // Only a match counts nth down, as && stops earlier otherwise: nth 1 passes over the first
        // match and returns the second.
        if (b.transfer == transfer && b.direction == direction && nth-- == 0) return &b;
    }
    return nullptr;
}

}  // namespace nxipc
