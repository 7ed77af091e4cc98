#pragma once

// The client's side of the tests: requests laid out word for word as the console's library makes
// them (padding to 16 bytes, the domain header, "SFCI", the input, the out-pointer sizes), and a
// guest with one mapped region and a handle table, for a simulated console to answer.

#include <nxipc/message.hpp>
#include <nxipc/request.hpp>
#include <nxserve/guest.hpp>
#include <nxserve/server.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace servetest {

using Buffer = std::array<std::uint8_t, nxipc::MessageSize>;

/** A request's parts as the client's dispatch parameters give them. */
struct Ask {
    std::uint32_t command = 0;
    std::vector<std::uint8_t> in;             // the input struct's bytes
    std::uint32_t objectId = 0;               // non-zero: sent through a domain
    std::vector<nxipc::PointerDescriptor> x;  // in pointers
    std::vector<nxipc::MapDescriptor> a;      // in mapped buffers
    std::vector<nxipc::MapDescriptor> b;      // out mapped buffers
    bool sendPid = false;
};

template <class T>
std::vector<std::uint8_t> bytesOf(const T& value) {
    std::vector<std::uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

/** A CMIF request (type 4), or a control request (type 5) with @p control. */
Buffer cmif(const Ask& ask, bool control = false);
/** A TIPC request: the command in the type, the input right after the header. */
Buffer tipc(std::uint32_t command, const std::vector<std::uint8_t>& in);
/** The close of a domain's object, or of the session. */
Buffer closeObject(std::uint32_t objectId);
Buffer closeSession();

/** A CMIF answer read back: result, raw output after "SFCO", out objects, move handles. */
struct Answer {
    std::uint32_t result = 0xffffffff;
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> objects;
    std::vector<std::uint32_t> moves;

    template <class T>
    T out(std::size_t at = 0) const {
        T value{};
        if (at + sizeof value <= data.size()) std::memcpy(&value, data.data() + at, sizeof value);
        return value;
    }
};
Answer readCmif(const Buffer& message, bool domain);
/** A TIPC answer's result, the first word of its raw data. */
std::uint32_t tipcResult(const Buffer& message);

class Guest : public nxserve::GuestMemory, public nxserve::GuestHandles {
public:
    static constexpr std::uint64_t Base = 0x80000000;
    static constexpr std::uint64_t Size = 0x40000;

    bool mapped(std::uint64_t address, std::uint64_t size) const override;
    bool read(std::uint64_t address, std::span<std::uint8_t> out) const override;
    bool write(std::uint64_t address, std::span<const std::uint8_t> bytes) override;
    std::optional<std::uint32_t> addSession(std::shared_ptr<nxserve::Session> session) override;
    std::optional<std::uint32_t> addPort(std::string_view name) override;
    void close(std::uint32_t handle) override { sessions.erase(handle); }

    /** Puts @p bytes at @p address (which must be mapped); gives the address. */
    std::uint64_t put(std::uint64_t address, std::string_view bytes);
    std::string get(std::uint64_t address, std::size_t size) const;

    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(Size);
    std::map<std::uint32_t, std::shared_ptr<nxserve::Session>> sessions;
    std::map<std::uint32_t, std::string> ports;
    std::uint32_t nextHandle = 0x1001;
};

/** A console's client: sends the request on a handle's session and reads the answer back. */
struct Client {
    nxserve::Server& server;
    Guest& guest;
    nxserve::Reply reply;

    Answer send(std::uint32_t handle, const Buffer& request, bool domain);
};

}  // namespace servetest
