/*
 * Builds the request messages the serve tests send, reads the answers back, and plays the guest
 * whose memory and handles the server works on. A builder fills a zeroed buffer, and Client::send
 * gives the server a copy of it with the guest as both memory and handle table. The server writes
 * its answer over that copy, which readCmif then takes apart; TIPC answers go through tipcResult
 * instead. The caller must say whether a domain header is present, since nothing in the answer is
 * examined to find out.
 */
#include "client.hpp"

#include <nxipc/descriptors.hpp>

namespace servetest {

namespace {

constexpr std::uint32_t InMagic = 0x49434653;
// Rounding the data's start up to 16 skips at most 15 bytes, so these 16 extra keep the input
// inside the declared data size.
constexpr std::size_t Slack = 16;

void put32(Buffer& b, std::size_t at, std::uint32_t value) { std::memcpy(b.data() + at, &value, 4); }

}  // namespace

Buffer cmif(const Ask& ask, bool control) {
    std::size_t size = Slack + (ask.objectId != 0 ? 16 : 0) + 16 + ask.in.size();
    size = (size + 1) & ~std::size_t{1};
    nxipc::Message m;
    m.header.type = control ? 5 : 4;
    m.handleHeader.sendPid = ask.sendPid;
    m.pointers = ask.x;
    m.sends = ask.a;
    m.receives = ask.b;
    m.dataSize = size;
    Buffer out{};
    const nxipc::Outcome<std::size_t> offset = nxipc::writeMessage(m, out);
    std::size_t at = (*offset + 15) & ~std::size_t{15};
    if (ask.objectId != 0) {
        // The upper half counts the CMIF header and the input: 8 bytes of input give 24, so the
        // word is 0x00180001.
        put32(out, at, 1 | (std::uint32_t(16 + ask.in.size()) << 16));  // Send, no objects
        put32(out, at + 4, ask.objectId);
        at += 16;
    }
    put32(out, at, InMagic);
    put32(out, at + 8, ask.command);
    if (!ask.in.empty()) std::memcpy(out.data() + at + 16, ask.in.data(), ask.in.size());
    return out;
}

Buffer tipc(std::uint32_t command, const std::vector<std::uint8_t>& in) {
    nxipc::Message m;
    m.header.type = static_cast<std::uint16_t>(16 + command);
    m.dataSize = in.size();
    Buffer out{};
    const nxipc::Outcome<std::size_t> offset = nxipc::writeMessage(m, out);
    if (!in.empty()) std::memcpy(out.data() + *offset, in.data(), in.size());
    return out;
}

Buffer closeObject(std::uint32_t objectId) {
    nxipc::Message m;
    m.header.type = 4;
    m.dataSize = Slack + 16;
    Buffer out{};
    const std::size_t at = (*nxipc::writeMessage(m, out) + 15) & ~std::size_t{15};
    put32(out, at, 2);  // Close
    put32(out, at + 4, objectId);
    return out;
}

Buffer closeSession() {
    Buffer out{};
    put32(out, 0, 2);
    return out;
}

Answer readCmif(const Buffer& message, bool domain) {
    const nxipc::Outcome<nxipc::Message> m = nxipc::parseMessage(message);
    Answer answer;
    if (!m) return answer;
    answer.moves = m->moveHandles;
    std::size_t at = (m->dataOffset + 15) & ~std::size_t{15};
    const std::size_t end = m->dataOffset + m->dataSize;
    std::size_t objects = 0;
    if (domain) {
        objects = nxipc::readWord(message, at);
        at += 16;
        // Leaves the result at 0xffffffff when the object ids would run past the data, so a
        // cut-off answer cannot pass for success.
        if (at + 16 + 4 * objects > end) return answer;
    }
    answer.result = nxipc::readWord(message, at + 8);
    at += 16;
    // The data words run on past the output (the client's slack); the commands here that give
    // objects give no raw output, so their ids follow the header.
    for (std::size_t i = 0; i < objects; i++) answer.objects.push_back(nxipc::readWord(message, at + 4 * i));
    answer.data.assign(message.begin() + at, message.begin() + end);
    return answer;
}

std::uint32_t tipcResult(const Buffer& message) {
    const nxipc::Outcome<nxipc::Message> m = nxipc::parseMessage(message);
    return m ? nxipc::readWord(message, m->dataOffset) : 0xffffffff;
}

bool Guest::mapped(std::uint64_t address, std::uint64_t size) const {
    // Subtracts instead of adding, so that a huge address cannot wrap round. The size is tested
    // first, which keeps Size - size from going below zero.
    return address >= Base && size <= Size && address - Base <= Size - size;
}

bool Guest::read(std::uint64_t address, std::span<std::uint8_t> out) const {
    if (!mapped(address, out.size())) return false;
    std::memcpy(out.data(), memory.data() + (address - Base), out.size());
    return true;
}

bool Guest::write(std::uint64_t address, std::span<const std::uint8_t> bytes) {
    if (!mapped(address, bytes.size())) return false;
    std::memcpy(memory.data() + (address - Base), bytes.data(), bytes.size());
    return true;
}

std::optional<std::uint32_t> Guest::addSession(std::shared_ptr<nxserve::Session> session) {
    // Sessions and ports draw from one counter that only goes up, so a handle is not reused after
    // close and stands in one of the two maps at most.
    sessions[nextHandle] = std::move(session);
    return nextHandle++;
}

std::optional<std::uint32_t> Guest::addPort(std::string_view name) {
    ports[nextHandle] = std::string(name);
    return nextHandle++;
}

std::uint64_t Guest::put(std::uint64_t address, std::string_view bytes) {
    write(address, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return address;
}

std::string Guest::get(std::uint64_t address, std::size_t size) const {
    std::string out(size, '\0');
    read(address, std::span(reinterpret_cast<std::uint8_t*>(out.data()), size));
    return out;
}

Answer Client::send(std::uint32_t handle, const Buffer& request, bool domain) {
    Buffer message = request;
    reply = server.handle(*guest.sessions.at(handle), message, guest, guest);
    // An unanswered or closing request has no message to read. The caller gets the default Answer,
    // result 0xffffffff, and finds the reason in reply.
    if (reply.result != 0 || reply.closed) return {};
    return readCmif(message, domain);
}

}  // namespace servetest
