#include "nxhost/fonts.hpp"
#include "nxhost/results.hpp"

#include <switch/result.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace nxhost {

namespace {

struct FontBytes {
    const u8* data;
    u32 size;
};

bool hasFontSignature(const std::vector<u8>& bytes) {
    if (bytes.size() < 12) return false;
    const u32 tag = u32(bytes[0]) << 24 | u32(bytes[1]) << 16 | u32(bytes[2]) << 8 | u32(bytes[3]);
    // TrueType, Apple TrueType, OpenType with CFF outlines, font collection.
    return tag == 0x00010000 || tag == 0x74727565 || tag == 0x4F54544F || tag == 0x74746366;
}

/**
 * The file's bytes, read on first use and kept for the rest of the process:
 * a console booted later serves the same memory, and nothing that points
 * into it can dangle. Failures are not remembered, so a file can appear later.
 */
std::optional<FontBytes> mapFontFile(const std::filesystem::path& file, std::string* reason) {
    static std::mutex mutex;
    // Never destroyed either, so the bytes stay reachable until the very end.
    static auto& mapped = *new std::map<std::filesystem::path, FontBytes>();

    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(file, ec);
    if (ec) key = file;

    std::lock_guard lk(mutex);
    if (auto it = mapped.find(key); it != mapped.end()) return it->second;

    if (!std::filesystem::is_regular_file(file, ec)) {
        *reason = ec ? ec.message() : std::filesystem::exists(file) ? "not a regular file" : "No such file or directory";
        return std::nullopt;
    }
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
        *reason = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<u8> bytes;
    u8 chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        *reason = std::strerror(err);
        return std::nullopt;
    }
    if (bytes.size() > UINT32_MAX) {
        *reason = "too large for a shared font";
        return std::nullopt;
    }
    // The renderer hands the bytes to the rasteriser unchecked: refuse what is plainly no font.
    if (!hasFontSignature(bytes)) {
        *reason = "not a TrueType or OpenType font";
        return std::nullopt;
    }

    auto* kept = new u8[bytes.size()];  // never freed: mapped for the life of the process
    std::memcpy(kept, bytes.data(), bytes.size());
    FontBytes font{kept, u32(bytes.size())};
    mapped.emplace(key, font);
    return font;
}

}  // namespace

FontService::FontService(const ConsoleConfig& config) : m_files(config.fonts) {}

void FontService::setServiceType(std::optional<PlServiceType> type) {
    std::lock_guard lk(m_mutex);
    m_serviceType = type;
}

std::optional<PlServiceType> FontService::serviceType() const {
    std::lock_guard lk(m_mutex);
    return m_serviceType;
}

const char* FontService::typeName(u32 type) {
    switch (type) {
        case PlSharedFontType_Standard: return "Standard";
        case PlSharedFontType_ChineseSimplified: return "ChineseSimplified";
        case PlSharedFontType_ExtChineseSimplified: return "ExtChineseSimplified";
        case PlSharedFontType_ChineseTraditional: return "ChineseTraditional";
        case PlSharedFontType_KO: return "KO";
        case PlSharedFontType_NintendoExt: return "NintendoExt";
        default: return "unknown";
    }
}

std::filesystem::path FontService::fileFor(u32 type) const {
    switch (type) {
        case PlSharedFontType_Standard: return m_files.standard;
        // One CJK font stands in for the Chinese and Korean fonts.
        case PlSharedFontType_ChineseSimplified:
        case PlSharedFontType_ExtChineseSimplified:
        case PlSharedFontType_ChineseTraditional:
        case PlSharedFontType_KO: return m_files.cjk;
        case PlSharedFontType_NintendoExt: return m_files.symbol;
        default: return {};
    }
}

Result FontService::get(u32 type, PlFontData* font, std::string* error) const {
    const std::filesystem::path file = fileFor(type);
    if (file.empty()) {
        *error = std::string("no file configured for the shared font ") + typeName(type);
        return PLATFORM_RESULT(NotFound);
    }
    std::string reason;
    std::optional<FontBytes> bytes = mapFontFile(file, &reason);
    if (!bytes) {
        *error = "cannot load the shared font " + std::string(typeName(type)) + " from " + file.string() + ": " + reason;
        return PLATFORM_RESULT(NotFound);
    }
    font->type = type;
    font->offset = 0;  // the file is its own mapping
    font->size = bytes->size;
    font->address = const_cast<u8*>(bytes->data);
    return 0;
}

}  // namespace nxhost
