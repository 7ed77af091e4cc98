#pragma once

// What the console's loader reads from a binary: the linked program (ELF) or its packed form
// (NRO; an .ovl is one), as segments with their permissions, checked before anything is mapped.

#include <switch/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nxemu {

inline constexpr u64 PageSize = 0x1000;

/** Memory permissions as the console's kernel writes them. */
enum Permission : u32 {
    PermNone = 0,
    PermRead = 1,
    PermWrite = 2,
    PermExecute = 4,
    PermReadWrite = PermRead | PermWrite,
    PermReadExecute = PermRead | PermExecute,
};

/** One part of the image: where it lies from the image's start, what it holds, its memory and permission. */
struct Segment {
    u64 offset = 0;        ///< page-aligned
    std::vector<u8> bytes; ///< its contents; the rest of its memory is zero
    u64 memorySize = 0;    ///< page-aligned, at least bytes.size()
    u32 permission = PermNone;
};

struct Image {
    const char* format = "";  ///< "NRO" or "ELF"
    std::vector<Segment> segments;  ///< in address order, not overlapping
    u64 entry = 0;  ///< from the image's start
    u64 size = 0;   ///< of the whole image in memory, page-aligned
};

/** The image, or in @p error what is wrong with the file (never read past its end). */
std::optional<Image> parseImage(std::span<const u8> file, std::string* error);

/** Reads @p path and parses it; the error names the file. */
std::optional<Image> loadImage(const std::filesystem::path& path, std::string* error);

/** The largest image taken: far more than an overlay's, far less than the address space. */
inline constexpr u64 MaxImageSize = u64(256) << 20;

}  // namespace nxemu
