#include "velkorhost/frame_digests.hpp"

#include <orvo.hpp>

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace velkorhost {

u64 frameDigest(const std::vector<u8>& bytes) {
    // FNV-1a a word at a time: each step is a bijection of the state, so one differing word always shows.
    u64 h = 0xCBF29CE484222325;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        u64 word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        h = (h ^ word) * 0x100000001B3;
    }
    for (; i < bytes.size(); i++) h = (h ^ bytes[i]) * 0x100000001B3;
    return h;
}

namespace {

const char* howDrawn(orvo::gfx::Redraw how) {
    switch (how) {
        case orvo::gfx::Redraw::Partial: return "partial";
        case orvo::gfx::Redraw::Full: return "full";
        case orvo::gfx::Redraw::Direct: break;
    }
    return "direct";
}

}  // namespace

FrameDigests::FrameDigests(nxhost::Display& display, const std::filesystem::path& file) : m_display(display) {
    m_file = std::fopen(file.c_str(), "w");
    if (m_file == nullptr) {
        m_error = std::strerror(errno);
        return;
    }
    // Presents come from the program's main thread, the one that draws: the renderer's report is this frame's.
    m_display.setPresentCallback([file = m_file](const nxhost::PresentedFrame& frame) {
        std::fprintf(file, "%" PRIu64 " %016" PRIx64 " %s\n", frame.serial, frameDigest(*frame.pixels),
                     howDrawn(orvo::gfx::Renderer::get().lastRedraw().how));
        // A run that ends with the script ends the process at once, without closing files.
        std::fflush(file);
    });
}

FrameDigests::~FrameDigests() {
    if (m_file == nullptr) return;
    m_display.setPresentCallback({});
    std::fclose(m_file);
}

}  // namespace velkorhost
