#include "nxhost/fonts.hpp"
#include "nxhost/results.hpp"

#include <switch/result.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace nxhost {

namespace {

struct FontBytes {
    const u8* data;
    u32 size;
};

u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]); }

constexpr u32 CollectionTag = 0x74746366;  // "ttcf"

bool hasFontSignature(u32 tag) {
    // TrueType, Apple TrueType, OpenType with CFF outlines, font collection.
    return tag == 0x00010000 || tag == 0x74727565 || tag == 0x4F54544F || tag == CollectionTag;
}

/**
 * Makes face @p index of a mapped collection the first, the one the renderer
 * takes: its offset goes into the header's first slot, in the mapping's own
 * copy of that page. A plain file has face 0 only.
 */
bool selectFace(u8* bytes, size_t size, u32 index, std::string* reason) {
    if (be32(bytes) != CollectionTag) {
        if (index == 0) return true;
        *reason = "not a font collection, so it has no face " + std::to_string(index);
        return false;
    }
    const u32 faces = be32(bytes + 8);
    if (size < 12 + u64(faces) * 4 || faces == 0) {
        *reason = "a font collection cut short";
        return false;
    }
    if (index >= faces) {
        *reason = "the collection has " + std::to_string(faces) + " faces, not face " + std::to_string(index);
        return false;
    }
    const u32 offset = be32(bytes + 12 + 4 * index);
    if (offset > size - 12 || !hasFontSignature(be32(bytes + offset)) || be32(bytes + offset) == CollectionTag) {
        *reason = "face " + std::to_string(index) + " of the collection is no font";
        return false;
    }
    if (index != 0) std::memcpy(bytes + 12, bytes + 12 + 4 * index, 4);
    return true;
}

/**
 * The face's file, mapped on first use and kept for the rest of the process:
 * a console booted later serves the same memory, and nothing that points
 * into it can dangle. Mapped, not read: these files run to megabytes, of
 * which a run touches the few pages of the glyphs it draws. Failures are not
 * remembered, so a file can appear later.
 */
std::optional<FontBytes> mapFontFace(const FontFace& face, std::string* reason) {
    static std::mutex mutex;
    // Never destroyed either, so the bytes stay reachable until the very end.
    static auto& mapped = *new std::map<std::pair<std::filesystem::path, u32>, FontBytes>();

    std::error_code ec;
    std::filesystem::path path = std::filesystem::weakly_canonical(face.file, ec);
    if (ec) path = face.file;
    const auto key = std::make_pair(path, face.index);

    std::lock_guard lk(mutex);
    if (auto it = mapped.find(key); it != mapped.end()) return it->second;

    if (!std::filesystem::is_regular_file(face.file, ec)) {
        *reason = ec ? ec.message() : std::filesystem::exists(face.file) ? "not a regular file" : "No such file or directory";
        return std::nullopt;
    }
    const int fd = ::open(face.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return std::nullopt;
    }
    const auto fail = [&](std::string why) {
        ::close(fd);
        *reason = std::move(why);
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    const size_t size = size_t(st.st_size);
    if (size > UINT32_MAX) return fail("too large for a shared font");
    // The renderer hands the bytes to the rasteriser unchecked: refuse what is plainly no font.
    if (size < 12) return fail("not a TrueType or OpenType font");
    void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) return fail(std::strerror(errno));
    ::close(fd);  // the mapping holds the file
    // A run reads a few glyphs here and there: page by page, not in the large pieces (up to
    // 2 MiB) the host would otherwise map and count as the process's memory.
    ::madvise(bytes, size, MADV_NOHUGEPAGE);
    ::madvise(bytes, size, MADV_RANDOM);
    auto* data = static_cast<u8*>(bytes);
    std::string why = "not a TrueType or OpenType font";
    if (!hasFontSignature(be32(data)) || !selectFace(data, size, face.index, &why)) {
        ::munmap(bytes, size);
        *reason = why;
        return std::nullopt;
    }
    ::mprotect(bytes, size, PROT_READ);  // the renderer only reads: keep it so
    FontBytes font{data, u32(size)};
    mapped.emplace(key, font);  // never unmapped: mapped for the life of the process
    return font;
}

}  // namespace

FontService::FontService(const ConsoleConfig& config) : m_files(config.fonts) {}

const char* FontService::serviceName(PlServiceType type) { return type == PlServiceType_System ? "pl:s" : "pl:u"; }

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

FontFace FontService::faceFor(u32 type) const {
    switch (type) {
        case PlSharedFontType_Standard: return FontFace{m_files.standard};
        case PlSharedFontType_ChineseSimplified: return m_files.simplified;
        case PlSharedFontType_ExtChineseSimplified: return m_files.extSimplified;
        case PlSharedFontType_ChineseTraditional: return m_files.traditional;
        case PlSharedFontType_KO: return m_files.korean;
        case PlSharedFontType_NintendoExt: return FontFace{m_files.symbol};
        default: return {};
    }
}

Result FontService::get(u32 type, PlFontData* font, std::string* error) const {
    const FontFace face = faceFor(type);
    if (face.file.empty()) {
        *error = std::string("no file configured for the shared font ") + typeName(type);
        return PLATFORM_RESULT(NotFound);
    }
    std::string reason;
    std::optional<FontBytes> bytes = mapFontFace(face, &reason);
    if (!bytes) {
        *error = "cannot load the shared font " + std::string(typeName(type)) + " from " + face.file.string();
        if (face.index != 0) *error += " (face " + std::to_string(face.index) + ")";
        *error += ": " + reason;
        const std::string package = fontPackage(face.file);
        if (!package.empty()) *error += "; it comes with the Debian package " + package + " (tools/setup installs it)";
        return PLATFORM_RESULT(NotFound);
    }
    font->type = type;
    font->offset = 0;  // the file is its own mapping
    font->size = bytes->size;
    font->address = const_cast<u8*>(bytes->data);
    return 0;
}

}  // namespace nxhost
