/*
 * Reads the CMIF part of a request's raw data and writes the CMIF part of the answer. On the way
 * in, readCmif settles the request kind from the message type, then finds the in-header directly
 * or behind a domain header. On the way out, cmifDataSize must be asked first, so that the message
 * is laid out with enough room, and writeCmif then fills that room. Both directions align the
 * payload through alignedStart, and answersInDomain keeps sizing and writing agreed on whether a
 * domain header is present.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "protocols.hpp"

namespace nxipc::detail {

namespace {

constexpr std::uint32_t InMagic = 0x49434653;   // "SFCI"
constexpr std::uint32_t OutMagic = 0x4F434653;  // "SFCO"
constexpr std::size_t HeaderSize = 16;          // magic, version, command or result, token
// The client reserves this much before the payload so that it can start on 16 bytes.
constexpr std::size_t AlignmentSlack = 16;

// Unscoped, so that the header's raw 16-bit type can be switched on without a cast.
enum MessageType : std::uint16_t {
    LegacyRequest = 1,
    Close = 2,
    LegacyControl = 3,
    Command = 4,
    Control = 5,
    RequestWithContext = 6,
    ControlWithContext = 7,
};
enum DomainType : std::uint8_t { DomainSend = 1, DomainClose = 2 };

// Rounds up to 16 bytes counted from the start of the message: 0x1c becomes 0x20, while 0x20
// stays.
std::size_t alignedStart(std::size_t dataOffset) { return (dataOffset + 15) & ~std::size_t{15}; }

std::string hex(std::uint32_t value) {
    // Room for "0x", eight digits and the terminating zero.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

/** The in-header at @p at, checked; gives the command id. */
std::optional<Fault> readInHeader(MessageBytes bytes, std::size_t at, Request& request) {
    const std::uint32_t magic = readWord(bytes, at);
    if (magic != InMagic) return Fault{"the CMIF header's magic is " + hex(magic) + ", not SFCI (0x49434653)"};
    request.command = readWord(bytes, at + 8);
    // A token already taken from a domain header wins; in a plain request the field is still 0 and
    // is filled here.
    if (request.token == 0) request.token = readWord(bytes, at + 12);
    return std::nullopt;
}

std::optional<Fault> readDomain(MessageBytes bytes, std::size_t start, std::size_t end, Request& request) {
    if (end - start < HeaderSize) return Fault{"the raw data words hold no room for the domain header"};
    const std::uint32_t first = readWord(bytes, start);
    // The cast keeps the low byte. A first word of 0x00180201 gives type 1 (Send), 2 objects and
    // 24 bytes of payload.
    const auto type = static_cast<std::uint8_t>(first);
    const std::size_t objects = (first >> 8) & 0xff;
    const std::size_t payload = first >> 16;
    request.objectId = readWord(bytes, start + 4);
    request.token = readWord(bytes, start + 12);
    if (request.objectId == 0) return Fault{"the domain header addresses object 0"};
    // A close ends here, with no in-header read, so command stays 0 and data stays empty.
    if (type == DomainClose) {
        request.kind = RequestKind::CloseObject;
        return std::nullopt;
    }
    if (type != DomainSend) return Fault{"the domain header's type is " + std::to_string(type) + ", neither Send nor Close"};
    const std::size_t at = start + HeaderSize;
    // The payload counts the 16-byte in-header, so less than that would make the subtraction for
    // the data size wrap. With 24 bytes of payload and 2 objects, 32 bytes must remain: 16 of
    // header, 8 of data and two ids.
    if (payload < HeaderSize || payload + 4 * objects > end - at) {
        return Fault{"the domain header's " + std::to_string(payload) + " bytes of payload and " +
                     std::to_string(objects) + " objects do not fit the raw data words"};
    }
    if (auto fault = readInHeader(bytes, at, request)) return fault;
    request.data = bytes.subspan(at + HeaderSize, payload - HeaderSize);
    for (std::size_t i = 0; i < objects; i++) request.inObjects.push_back(readWord(bytes, at + payload + 4 * i));
    return std::nullopt;
}

}  // namespace

std::optional<Fault> readCmif(const Message& message, MessageBytes bytes, bool domain, Request& request) {
    const std::uint16_t type = message.header.type;
    switch (type) {
        case Close:
            request.kind = RequestKind::CloseSession;
            return std::nullopt;
        case Command:
        case RequestWithContext:
            request.kind = RequestKind::Command;
            break;
        case Control:
        case ControlWithContext:
            request.kind = RequestKind::Control;
            break;
        case LegacyRequest:
        case LegacyControl:
            return Fault{"the legacy CMIF message type " + std::to_string(type) + " is not answered"};
        default:
            return Fault{"the message type " + std::to_string(type) + " is not a CMIF request"};
    }
    const std::size_t end = message.dataOffset + message.dataSize;
    // Aligning can step past the data, as with no data words at offset 8, where the start would be
    // 16. Capping it at the end keeps the unsigned end - start from wrapping in the checks below.
    const std::size_t start = std::min(alignedStart(message.dataOffset), end);
    // A session's own commands never go through the domain, even on a domain session.
    if (domain && request.kind == RequestKind::Command) return readDomain(bytes, start, end, request);
    if (end - start < HeaderSize) return Fault{"the raw data words hold no room for the CMIF header"};
    if (auto fault = readInHeader(bytes, start, request)) return fault;
    request.data = bytes.subspan(start + HeaderSize, end - start - HeaderSize);
    return std::nullopt;
}

bool answersInDomain(const Request& request) {
    return request.protocol == Protocol::CmifDomain && request.kind == RequestKind::Command;
}

// The full slack is counted although aligning uses at most 15 bytes of it. A plain answer with 4
// bytes of data asks for 16 + 16 + 4 = 36.
std::size_t cmifDataSize(const Request& request, const Response& response) {
    const std::size_t domain = answersInDomain(request) ? HeaderSize + 4 * response.objects.size() : 0;
    return AlignmentSlack + domain + HeaderSize + response.data.size();
}

void writeCmif(const Request& request, const Response& response, MessageOut out, std::size_t dataOffset) {
    std::size_t at = alignedStart(dataOffset);
    if (answersInDomain(request)) {
        // The remaining words of the domain header, like the version and token of the out-header,
        // are not written here: they stay zero as writeMessage left them.
        writeWord(out, at, static_cast<std::uint32_t>(response.objects.size()));
        at += HeaderSize;
    }
    writeWord(out, at, OutMagic);
    writeWord(out, at + 8, response.result);
    at += HeaderSize;
    if (!response.data.empty()) std::memcpy(out.data() + at, response.data.data(), response.data.size());
    at += response.data.size();
    for (std::uint32_t id : response.objects) {
        writeWord(out, at, id);
        at += 4;
    }
}

}  // namespace nxipc::detail
