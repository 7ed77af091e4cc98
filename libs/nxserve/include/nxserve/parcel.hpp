#pragma once

// The parcels the display's binder carries: a 16-byte header giving where the payload and the
// objects lie, the payload a run of 4-byte-aligned values as the client's library writes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nxserve::parcel {

inline constexpr std::size_t HeaderSize = 16;

/** Reads a parcel's payload front to back; every read fails, and stays failed, past its end. */
class Reader {
public:
    /** Nothing, with @p why set, when the header points outside @p bytes. */
    static std::optional<Reader> open(std::span<const std::uint8_t> bytes, std::string& why);

    std::optional<std::int32_t> int32();
    /** @p size bytes, the position moved past their padding to 4. */
    std::optional<std::span<const std::uint8_t>> data(std::size_t size);
    /** The strict-mode word and the interface's name in UTF-16, as ASCII. */
    std::optional<std::string> interfaceToken();
    /** A flattened object: its length, a file-descriptor count that must be 0, its bytes. */
    std::optional<std::span<const std::uint8_t>> flattened();

private:
    explicit Reader(std::span<const std::uint8_t> payload) : m_payload(payload) {}
    std::span<const std::uint8_t> m_payload;
    std::size_t m_at = 0;
};

class Writer {
public:
    void int32(std::int32_t value);
    /** The bytes, zero-padded to 4. */
    void data(std::span<const std::uint8_t> bytes);
    void flattened(std::span<const std::uint8_t> bytes);
    /** The header, then the payload; no objects. */
    std::vector<std::uint8_t> finish() const;

private:
    std::vector<std::uint8_t> m_payload;
};

}  // namespace nxserve::parcel
