#pragma once

// A command buffer written as the 32-bit words the client's library stores, each little-endian,
// the rest of the 0x100 bytes zero; the words of an answer read back; a request to answer.

#include <nxipc/message.hpp>
#include <nxipc/request.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace ipctest {

using Buffer = std::array<std::uint8_t, nxipc::MessageSize>;

inline Buffer messageOf(std::initializer_list<std::uint32_t> words) {
    Buffer buffer{};
    std::size_t at = 0;
    for (std::uint32_t word : words) {
        std::memcpy(buffer.data() + at, &word, 4);
        at += 4;
    }
    return buffer;
}

inline std::vector<std::uint32_t> wordsOf(const Buffer& buffer, std::size_t bytes) {
    std::vector<std::uint32_t> words(bytes / 4);
    std::memcpy(words.data(), buffer.data(), words.size() * 4);
    return words;
}

/** A request as a session would have decoded it, for the answers and traces made to it. */
inline nxipc::Request requestOf(nxipc::Protocol protocol, nxipc::RequestKind kind = nxipc::RequestKind::Command,
                                std::uint32_t command = 0, std::uint32_t objectId = 0) {
    nxipc::Request request;
    request.protocol = protocol;
    request.kind = kind;
    request.command = command;
    request.objectId = objectId;
    return request;
}

}  // namespace ipctest
