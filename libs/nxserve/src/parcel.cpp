/*
 * Reads and builds parcels: a header of sizes and offsets, then a payload in which each item is
 * padded to four bytes. Reader::open checks the header and cuts out the payload, and the other
 * reads go through Reader::data, which moves the position on. Writer appends to a payload in the
 * same layout, and finish puts the header before it.
 */
#include "nxserve/parcel.hpp"

#include <cstring>

namespace nxserve::parcel {

namespace {

std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

constexpr std::size_t padded(std::size_t size) { return (size + 3) / 4 * 4; }

}  // namespace

std::optional<Reader> Reader::open(std::span<const std::uint8_t> bytes, std::string& why) {
    if (bytes.size() < HeaderSize) {
        why = "the parcel holds " + std::to_string(bytes.size()) + " bytes, less than its header";
        return std::nullopt;
    }
    // Both words are widened to 64 bits so that their sum cannot wrap: 0xFFFFFFFF plus 16 stays
    // too large and is refused.
    const std::uint64_t size = wordAt(bytes, 0);
    const std::uint64_t offset = wordAt(bytes, 4);
    if (offset + size > bytes.size()) {
        why = "the parcel's payload (" + std::to_string(size) + " bytes at " + std::to_string(offset) +
              ") runs past its " + std::to_string(bytes.size()) + " bytes";
        return std::nullopt;
    }
    return Reader(bytes.subspan(std::size_t(offset), std::size_t(size)));
}

std::optional<std::span<const std::uint8_t>> Reader::data(std::size_t size) {
    // Testing the bare size first keeps padded() from overflowing on a huge one. The padding must
    // be there too: 5 bytes need 8 left.
    if (m_at > m_payload.size() || size > m_payload.size() || padded(size) > m_payload.size() - m_at) {
        // One past the end makes each later read fail as well, even one of zero bytes.
        m_at = m_payload.size() + 1;
        return std::nullopt;
    }
    auto out = m_payload.subspan(m_at, size);
    m_at += padded(size);
    return out;
}

std::optional<std::int32_t> Reader::int32() {
    auto bytes = data(sizeof(std::int32_t));
    if (!bytes) return std::nullopt;
    std::int32_t value = 0;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}

std::optional<std::string> Reader::interfaceToken() {
    const std::optional<std::int32_t> strict = int32();
    const std::optional<std::int32_t> length = int32();
    if (!strict || !length || *length < 0) return std::nullopt;
    // The length counts 16-bit units without the terminator, so 4 units read 10 bytes and move on
    // by 12.
    auto chars = data((std::size_t(*length) + 1) * 2);
    if (!chars) return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < std::size_t(*length); i++) {
        const std::uint16_t c = std::uint16_t((*chars)[2 * i] | (*chars)[2 * i + 1] << 8);
        name.push_back(c < 0x80 ? char(c) : '?');
    }
    return name;
}

std::optional<std::span<const std::uint8_t>> Reader::flattened() {
    const std::optional<std::int32_t> length = int32();
    const std::optional<std::int32_t> fds = int32();
    // Objects carrying file descriptors are refused.
    if (!length || !fds || *length < 0 || *fds != 0) return std::nullopt;
    return data(std::size_t(*length));
}

void Writer::int32(std::int32_t value) {
    data(std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof value));
}

void Writer::data(std::span<const std::uint8_t> bytes) {
    m_payload.insert(m_payload.end(), bytes.begin(), bytes.end());
    m_payload.resize(padded(m_payload.size()), 0);
}

void Writer::flattened(std::span<const std::uint8_t> bytes) {
    int32(std::int32_t(bytes.size()));
    int32(0);
    data(bytes);
}

std::vector<std::uint8_t> Writer::finish() const {
    std::vector<std::uint8_t> out(HeaderSize + m_payload.size(), 0);
    // For a payload of 8 bytes the words are 8, HeaderSize, 0 and HeaderSize + 8; Reader::open
    // needs the first two.
    const std::uint32_t header[4] = {std::uint32_t(m_payload.size()), HeaderSize, 0,
                                     std::uint32_t(HeaderSize + m_payload.size())};
    std::memcpy(out.data(), header, sizeof header);
    if (!m_payload.empty()) std::memcpy(out.data() + HeaderSize, m_payload.data(), m_payload.size());
    return out;
}

}  // namespace nxserve::parcel
