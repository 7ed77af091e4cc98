#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "nxhost/display.hpp"

namespace velkorhost {

/** A digest of @p bytes: two buffers that differ anywhere differ in it, but for an accident of 1 in 2^64. */
u64 frameDigest(const std::vector<u8>& bytes);

/**
 * While it lives, a line for every frame the display presents, in the
 * presenting thread: the layer's present count, the digest of the whole
 * buffer (padding included) and how the renderer drew it ("partial",
 * "full" or "direct"). Runs with other ways of drawing compare these.
 */
class FrameDigests {
public:
    /** Empty (nothing written) when the file cannot be created; error() says why. */
    FrameDigests(nxhost::Display& display, const std::filesystem::path& file);
    ~FrameDigests();
    FrameDigests(const FrameDigests&) = delete;
    FrameDigests& operator=(const FrameDigests&) = delete;

    bool ok() const { return m_file != nullptr; }
    const std::string& error() const { return m_error; }

private:
    nxhost::Display& m_display;
    std::FILE* m_file = nullptr;
    std::string m_error;
};

}  // namespace velkorhost
