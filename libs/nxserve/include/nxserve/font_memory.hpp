#pragma once

// The shared-font memory as the console lays it out: each font after an 8-byte header of its
// magic and its size, both big-endian, the size masked with a key; and the order of the fonts
// for a language.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nxserve::fontmem {

inline constexpr std::size_t Size = 0x1100000;
inline constexpr std::size_t HeaderSize = 8;
inline constexpr std::uint32_t Magic = 0x36F81A1E;
inline constexpr std::uint32_t SizeKey = 0x49621806;
inline constexpr std::uint32_t FontTypes = 6;

/** The header that precedes a font of @p size bytes. */
std::array<std::uint8_t, HeaderSize> header(std::uint32_t size);

/**
 * Writes the header and then @p font at @p at; gives the offset of the font's first byte, or
 * nothing (and nothing written) when the two do not fit in @p memory.
 */
std::optional<std::uint32_t> place(std::span<std::uint8_t> memory, std::size_t at, std::span<const std::uint8_t> font);

/** Where the font after one placed at @p offset with @p size bytes may go: word-aligned. */
std::size_t next(std::uint32_t offset, std::uint32_t size);

/** The language tag packed in a language code ("en-US" from its bytes). */
std::string_view languageOf(const std::uint64_t& code);

/** The font types in the order a program in @p language takes them: its own script's first. */
std::vector<std::uint32_t> priority(std::string_view language);

}  // namespace nxserve::fontmem
