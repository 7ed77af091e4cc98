#pragma once

// PNG files made byte by byte, chunk by chunk, for tests of what the reader does with odd ones.

#include <switch/types.h>

#include <string>
#include <string_view>

namespace testsupport {

/** A chunk: its length, its type, @p data and the CRC of type and data. */
std::string pngChunk(std::string_view type, std::string_view data);

/** @p raw deflated into a zlib stream. */
std::string deflated(std::string_view raw);

/** The header chunk of a @p width x @p height picture of @p colour type and @p depth, not interlaced. */
std::string pngHeader(u32 width, u32 height, u8 depth = 8, u8 colour = 0);

/** The signature, @p chunks, then an IEND chunk. */
std::string pngFile(std::string_view chunks);

/** A grey @p width x @p height picture: each row filter 0 and the value @p grey. */
std::string greyPng(u32 width, u32 height, u8 grey);

}  // namespace testsupport
