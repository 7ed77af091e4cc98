/*
 * Plays the client's side of a service call, so that a service can be driven with real message
 * bytes. An Ask describes a command; send() encodes it with cmifRequest(), lets the server answer
 * into the same buffer, and decodes that buffer into an Answer. Handles in an Answer are keys in
 * the Guest's table, and held() turns them back into objects. Memory that an Ask names by address
 * has to be made with region() first, or the Guest reports it unmapped. bootConsole() and
 * openSession() prepare the console and the session that send() needs.
 */
#pragma once

// A guest for the services under test: its memory as a few regions, its handle table holding
// sessions and kernel objects; and requests written as the console's library writes them.

#include <nxipc/message.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "nxserve/guest.hpp"
#include "nxserve/kernel_objects.hpp"
#include "nxserve/server.hpp"
#include "nxhost/console.hpp"
#include "nxhost/kernel.hpp"
#include <gtest/gtest.h>

#include "call.hpp"

namespace servetest {

using Bytes = std::array<std::uint8_t, nxipc::MessageSize>;

class Guest : public nxserve::GuestMemory, public nxserve::GuestHandles, public nxserve::KernelHandles {
public:
    /** A region of guest memory at @p address. */
    std::vector<std::uint8_t>& region(std::uint64_t address, std::size_t size) {
        // Asking again for the same address wipes the region and gives it the new size.
        auto& bytes = m_regions[address];
        bytes.assign(size, 0);
        return bytes;
    }

    // The whole range must lie in one region: two regions that touch are not joined.
    bool mapped(std::uint64_t address, std::uint64_t size) const override { return find(address, size) != nullptr; }
    bool read(std::uint64_t address, std::span<std::uint8_t> out) const override {
        const std::uint8_t* at = find(address, out.size());
        if (at == nullptr) return false;
        std::memcpy(out.data(), at, out.size());
        return true;
    }
    bool write(std::uint64_t address, std::span<const std::uint8_t> bytes) override {
        // The cast is sound because the bytes belong to this object's own vectors and this method
        // is not const.
        auto* at = const_cast<std::uint8_t*>(find(address, bytes.size()));
        if (at == nullptr) return false;
        std::memcpy(at, bytes.data(), bytes.size());
        return true;
    }

    std::optional<std::uint32_t> addSession(std::shared_ptr<nxserve::Session> session) override {
        return add(std::move(session));
    }
    // Held has no alternative for a port, so no handle is given.
    std::optional<std::uint32_t> addPort(std::string_view) override { return std::nullopt; }
    void close(std::uint32_t handle) override { m_handles.erase(handle); }
    std::optional<std::uint32_t> addSharedMemory(std::shared_ptr<nxserve::SharedMemory> memory) override {
        return add(std::move(memory));
    }
    std::optional<std::uint32_t> addEvent(std::shared_ptr<nxserve::ReadableEvent> event) override {
        return add(std::move(event));
    }

    template <class T>
    std::shared_ptr<T> held(std::uint32_t handle) const {
        // Null for an unknown handle and also for a handle of another kind. The pointer returned
        // is a share of its own, so the object outlives close() and the Guest itself while the
        // caller keeps it.
        auto it = m_handles.find(handle);
        if (it == m_handles.end()) return nullptr;
        auto* object = std::get_if<std::shared_ptr<T>>(&it->second);
        return object != nullptr ? *object : nullptr;
    }

private:
    using Held = std::variant<std::shared_ptr<nxserve::Session>, std::shared_ptr<nxserve::SharedMemory>,
                              std::shared_ptr<nxserve::ReadableEvent>>;

    std::optional<std::uint32_t> add(Held object) {
        m_handles.emplace(m_next, std::move(object));
        return m_next++;
    }

    const std::uint8_t* find(std::uint64_t address, std::uint64_t size) const {
        // upper_bound gives the first region that starts past the address, so the one before it is
        // the only candidate.
        auto it = m_regions.upper_bound(address);
        if (it == m_regions.begin()) return nullptr;
        --it;
        const std::uint64_t offset = address - it->first;
        // Subtracting instead of adding address and size avoids overflow, and the first test keeps
        // the subtraction from wrapping. In a 12-byte region at 0x10000, address 0x10004 leaves 8
        // bytes: a size of 8 passes, 9 fails.
        if (offset > it->second.size() || it->second.size() - offset < size) return nullptr;
        return it->second.data() + offset;
    }

    std::map<std::uint64_t, std::vector<std::uint8_t>> m_regions;
    std::map<std::uint32_t, Held> m_handles;
    // Counts up and does not go back on close(), so a closed handle's number is not given to the
    // next object.
    std::uint32_t m_next = 0x100;
};

/** A console booted afresh on the real clock, this thread one of its own until detached. */
inline void bootConsole() {
    // The reset comes first, so that the attached thread and the booted console belong to the
    // fresh kernel.
    nxhost::Kernel::get().reset(nxhost::ClockMode::Real);
    nxhost::Kernel::get().attachCurrentThread();
    nxhost::Console::boot({});
}

/** A session of service @p name, opened as sm opens it. */
inline std::shared_ptr<nxserve::Session> openSession(const char* name) {
    Result rc = 0;
    auto object = nxserve::openService(name, rc);
    EXPECT_EQ(rc, 0u) << name;
    return std::make_shared<nxserve::Session>(std::move(object));
}

/** What a CMIF request of the console's library carries. */
struct Ask {
    std::uint32_t command = 0;
    std::vector<std::uint8_t> raw;
    bool sendPid = false;
    std::vector<std::pair<std::uint64_t, std::uint16_t>> x;  // send statics
    std::vector<std::pair<std::uint64_t, std::uint32_t>> b;  // receive buffers
    std::vector<std::pair<std::uint64_t, std::uint32_t>> a;  // send buffers
    std::vector<std::uint32_t> copies;                       // copy handles
};

/** The raw input of a command, as the client's struct lays it out. */
template <class... T>
std::vector<std::uint8_t> rawOf(const T&... values) {
    // Values are joined with no padding between them, so the caller passes any gap as a value of
    // its own, and each argument's type decides how many bytes it takes.
    std::vector<std::uint8_t> out;
    (out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&values),
                reinterpret_cast<const std::uint8_t*>(&values) + sizeof values),
     ...);
    return out;
}

/** The command buffer as the library writes a plain (non-domain) CMIF request. */
inline Bytes cmifRequest(const Ask& ask) {
    std::vector<std::uint32_t> words;
    // Counts the 16-byte header, the raw input and a full 16 bytes of room for alignment, rounded
    // up to words: 8 raw bytes give 43 / 4 = 10 words.
    const std::size_t rawWords = (16 + 16 + ask.raw.size() + 3) / 4;
    // Type 4 marks a request; the counts of X, A and B descriptors follow in four bits each.
    words.push_back(4 | std::uint32_t(ask.x.size()) << 16 | std::uint32_t(ask.a.size()) << 20 |
                    std::uint32_t(ask.b.size()) << 24);
    const bool handles = ask.sendPid || !ask.copies.empty();
    words.push_back(std::uint32_t(rawWords) | (handles ? 1u << 31 : 0));
    // Bit 0 announces the pid and the number of copy handles starts at bit 1, so a pid alone gives
    // 1.
    if (handles) words.push_back((ask.sendPid ? 1u : 0u) | std::uint32_t(ask.copies.size()) << 1);
    if (ask.sendPid) {
        words.push_back(0);  // the kernel fills in the pid
        words.push_back(0);
    }
    words.insert(words.end(), ask.copies.begin(), ask.copies.end());
    for (std::size_t i = 0; i < ask.x.size(); i++) {
        const auto [address, size] = ask.x[i];
        // The address is split: its low 32 bits fill the second word and bits 32 to 38 are packed
        // in here beside the index and size. Twelve bytes at 0x10000 become 0x000C0000,
        // 0x00010000.
        words.push_back(std::uint32_t(i) | std::uint32_t((address >> 36) & 7) << 6 |
                        std::uint32_t((address >> 32) & 15) << 12 | std::uint32_t(size) << 16);
        words.push_back(std::uint32_t(address));
    }
    // Send buffers go before receive buffers; only the counts in the first word tell where one
    // kind ends.
    for (const auto& [address, size] : ask.a) {
        words.push_back(size);
        words.push_back(std::uint32_t(address));
        words.push_back(std::uint32_t((address >> 36) & 7) << 2 | std::uint32_t((address >> 32) & 15) << 28);
    }
    for (const auto& [address, size] : ask.b) {
        words.push_back(size);
        words.push_back(std::uint32_t(address));
        words.push_back(std::uint32_t((address >> 36) & 7) << 2 | std::uint32_t((address >> 32) & 15) << 28);
    }
    Bytes bytes{};
    std::memcpy(bytes.data(), words.data(), words.size() * 4);
    // With a pid and one X descriptor there are 7 words, 28 bytes, so the header starts at 32.
    std::size_t at = (words.size() * 4 + 15) / 16 * 16;  // the CMIF header is 16-byte aligned
    const std::uint32_t header[4] = {0x49434653, 0, ask.command, 0};  // "SFCI"
    std::memcpy(bytes.data() + at, header, sizeof header);
    if (!ask.raw.empty()) std::memcpy(bytes.data() + at + 16, ask.raw.data(), ask.raw.size());
    return bytes;
}

/** An answer as the library reads it: the result, the raw output and the handles. */
struct Answer {
    // Stays 0 when the message itself was refused; reply.result tells of that.
    std::uint32_t result = 0;
    std::vector<std::uint8_t> raw;
    std::vector<std::uint32_t> copies;
    std::vector<std::uint32_t> moves;
    nxserve::Reply reply;

    template <class T>
    T out(std::size_t at = 0) const {
        // Output too short for the value reads as zero.
        T value{};
        if (raw.size() >= at + sizeof value) std::memcpy(&value, raw.data() + at, sizeof value);
        return value;
    }
};

inline Answer send(nxserve::Server& server, nxserve::Session& session, Guest& guest, const Ask& ask) {
    Bytes bytes = cmifRequest(ask);
    Answer answer;
    answer.reply = server.handle(session, nxipc::MessageOut(bytes), guest, guest);
    if (answer.reply.result != 0) return answer;
    const nxipc::Outcome<nxipc::Message> message = nxipc::parseMessage(nxipc::MessageBytes(bytes));
    if (!message) return answer;
    answer.copies = message->copyHandles;
    answer.moves = message->moveHandles;
    // The answer's header is aligned as the request's is, and its third word holds the result
    // where the request had the command.
    const std::size_t at = (message->dataOffset + 15) / 16 * 16;
    std::uint32_t header[4];
    std::memcpy(header, bytes.data() + at, sizeof header);
    answer.result = header[2];
    const std::size_t end = message->dataOffset + message->dataSize;
    if (end > at + 16) answer.raw.assign(bytes.begin() + std::ptrdiff_t(at + 16), bytes.begin() + std::ptrdiff_t(end));
    return answer;
}

}  // namespace servetest
