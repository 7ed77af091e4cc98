/*
 * Turns a command buffer into a Request and a Response back into a command buffer. The message
 * layer handles header, handles and descriptors, while the CMIF or TIPC functions handle the raw
 * data between them. Decoding parses the message before the protocol reader sees it; encoding
 * sizes the data, lays out the message, then writes the data at the offset that gives.
 */
#include "nxipc/codec.hpp"

#include "protocols.hpp"

namespace nxipc {

namespace {

void addMaps(Request& request, const std::vector<MapDescriptor>& maps, BufferDirection direction) {
    for (const MapDescriptor& m : maps) {
        request.buffers.push_back({BufferTransfer::Mapped, direction, m.address, m.size, m.mode, 0});
    }
}

}  // namespace

Outcome<Request> decodeRequest(MessageBytes bytes, Protocol protocol) {
    Outcome<Message> parsed = parseMessage(bytes);
    if (!parsed) return Fault{parsed.fault()};
    const Message& m = *parsed;

    Request request;
    request.protocol = protocol;
    request.messageType = m.header.type;
    for (const PointerDescriptor& p : m.pointers) {
        request.buffers.push_back({BufferTransfer::Pointer, BufferDirection::In, p.address, p.size, MapMode::Normal, p.index});
    }
    addMaps(request, m.sends, BufferDirection::In);
    addMaps(request, m.receives, BufferDirection::Out);
    addMaps(request, m.exchanges, BufferDirection::InOut);
    for (const ReceiveDescriptor& r : m.receiveList) {
        request.buffers.push_back({BufferTransfer::Receive, BufferDirection::Out, r.address, r.size, MapMode::Normal, 0});
    }
    request.receiveIntoMessage = m.header.receiveMode == 1;
    request.copyHandles = m.copyHandles;
    request.moveHandles = m.moveHandles;
    // Left empty when no pid was sent, which keeps that apart from a pid of 0.
    if (m.handleHeader.sendPid) request.pid = m.pid;

    const std::optional<Fault> fault = protocol == Protocol::Tipc
                                           ? detail::readTipc(m, bytes, request)
                                           : detail::readCmif(m, bytes, protocol == Protocol::CmifDomain, request);
    if (fault) return *fault;
    return request;
}

Outcome<std::size_t> encodeResponse(const Request& request, const Response& response, MessageOut out) {
    // writeCmif writes out whatever objects the response holds, but cmifDataSize counts them only
    // for a domain's command; without this check the ids would go beyond the space reserved.
    if (!response.objects.empty() && !detail::answersInDomain(request)) {
        return Fault{"out objects are answered only to a domain's command; a session is a move handle"};
    }
    Message m;
    m.copyHandles = response.copyHandles;
    m.moveHandles = response.moveHandles;
    m.pointers = response.pointers;
    const bool tipc = request.protocol == Protocol::Tipc;
    // Needed before writeMessage, which reserves and zeroes this many bytes, rounded up to words.
    m.dataSize = tipc ? detail::tipcDataSize(response) : detail::cmifDataSize(request, response);
    Outcome<std::size_t> dataOffset = writeMessage(m, out);
    if (!dataOffset) return dataOffset;
    if (tipc) {
        detail::writeTipc(response, out, *dataOffset);
    } else {
        detail::writeCmif(request, response, out, *dataOffset);
    }
    // Counts whole words, as the header does: data at offset 8 with a size of 37 ends at 8 + 40 =
    // 48.
    return *dataOffset + (m.dataSize + 3) / 4 * 4;
}

}  // namespace nxipc
