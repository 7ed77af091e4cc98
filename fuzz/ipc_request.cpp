// A service request: the first byte picks the session's protocol, the next 0x100 are the command
// buffer (short inputs zero-filled). Decoding reads nothing past the buffer (the sanitizers
// watch), a request's data lies inside it, and any request can be answered within it.
#include <nxipc/codec.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const nxipc::Protocol protocols[] = {nxipc::Protocol::Cmif, nxipc::Protocol::CmifDomain, nxipc::Protocol::Tipc};
    const nxipc::Protocol protocol = protocols[data[0] % 3];
    // Exactly the buffer, on the heap alone, so that a read past it is caught.
    auto* message = new std::array<std::uint8_t, nxipc::MessageSize>{};
    std::memcpy(message->data(), data + 1, std::min(size - 1, nxipc::MessageSize));

    const nxipc::Outcome<nxipc::Request> request = nxipc::decodeRequest(*message, protocol);
    if (!request) {
        FUZZ_CHECK(!request.fault().empty());
    } else {
        FUZZ_CHECK(request->data.empty() || (request->data.data() >= message->data() &&
                                             request->data.data() + request->data.size() <= message->data() + message->size()));
        FUZZ_CHECK(request->buffers.size() <= 4 * 15 + 13);

        // An answer that echoes the request's data and handles fits, or is refused untouched.
        nxipc::Response response;
        response.data.assign(request->data.begin(), request->data.end());
        response.copyHandles = request->copyHandles;
        response.moveHandles = request->moveHandles;
        if (request->objectId != 0) response.object(request->objectId);
        auto* out = new std::array<std::uint8_t, nxipc::MessageSize>{};
        out->fill(0xee);
        const nxipc::Outcome<std::size_t> written = nxipc::encodeResponse(*request, response, *out);
        if (written) {
            FUZZ_CHECK(*written <= nxipc::MessageSize);
            FUZZ_CHECK(std::all_of(out->begin() + static_cast<std::ptrdiff_t>(*written), out->end(),
                                   [](std::uint8_t b) { return b == 0xee; }));
            // What was written reads back as a message of the same parts.
            const nxipc::Outcome<nxipc::Message> back = nxipc::parseMessage(*out);
            FUZZ_CHECK(back);
            FUZZ_CHECK(back->copyHandles == response.copyHandles && back->moveHandles == response.moveHandles);
        } else {
            FUZZ_CHECK(std::all_of(out->begin(), out->end(), [](std::uint8_t b) { return b == 0xee; }));
        }
        delete out;
    }
    delete message;
    return 0;
}
