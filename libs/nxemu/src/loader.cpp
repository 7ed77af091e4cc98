// The loader's reading of a binary: an NRO's header, segments, module header and bss, or an ELF's
// loadable segments, every field checked against the file before it is used.
#include "nxemu/loader.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace nxemu {

namespace {

// Clearing the low bits rounds correctly only for a page size that is a power of two. With pages
// of 0x1000, 0x1001 becomes 0x2000, while 0 and 0x1000 stay as they are.
constexpr u64 pageUp(u64 n) { return (n + PageSize - 1) & ~(PageSize - 1); }
constexpr bool aligned(u64 n) { return (n & (PageSize - 1)) == 0; }

/** Little-endian fields read within the file; a read past its end is a caller's check missed. */
class Reader {
public:
    explicit Reader(std::span<const u8> data) : m_data(data) {}
    // Compares n with what is left after at instead of adding the two, so a huge offset from a
    // file cannot wrap round and pass. An empty range at the very end is within the file.
    bool has(u64 at, u64 n) const { return at <= m_data.size() && n <= m_data.size() - at; }
    u32 u32At(u64 at) const { return u32(read(at, 4)); }
    u64 u64At(u64 at) const { return read(at, 8); }
    u16 u16At(u64 at) const { return u16(read(at, 2)); }
    std::span<const u8> bytes(u64 at, u64 n) const { return m_data.subspan(at, n); }
    u64 size() const { return m_data.size(); }

private:
    // Goes from the highest byte down, so the bytes 34 12 give 0x1234 whatever the host's own byte
    // order. Nothing is bounds-checked here: has() must have covered the range first.
    u64 read(u64 at, int n) const {
        u64 v = 0;
        for (int i = n - 1; i >= 0; i--) v = (v << 8) | m_data[at + i];
        return v;
    }
    std::span<const u8> m_data;
};

std::string hex(u64 v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// The false it returns lets a parser report and leave in one statement. A caller that wants no
// message passes a null error.
bool fail(std::string* error, std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
}

// The NRO: the entry's branch and the module header's offset, the header at 0x10, the image
// (text, ro, data back to back from 0), then the bss the loader adds.
constexpr u64 NroHeaderAt = 0x10;
constexpr u64 NroHeaderEnd = 0x80;
const char* const NroSegmentNames[3] = {"text", "ro", "data"};
// The permission follows from a segment's place in the header, not from any field of the file.
constexpr u32 NroPermissions[3] = {PermReadExecute, PermRead, PermReadWrite};
constexpr u64 Mod0Size = 0x1C;

// On failure out may already hold some segments; parseImage then drops the whole image.
bool parseNro(const Reader& r, Image* out, std::string* error) {
    if (!r.has(0, NroHeaderEnd)) return fail(error, "an NRO's header ends at 0x80; the file ends at " + hex(r.size()));
    // The segments are measured against this size, not the file's. As it is no larger than the
    // file, a segment within it can be copied without asking has() again.
    const u64 size = r.u32At(NroHeaderAt + 0x8);
    if (size < NroHeaderEnd || size > r.size()) {
        return fail(error, "the NRO's image size " + hex(size) + " is not within the file (" + hex(r.size()) +
                               " bytes, the header's 0x80 at least)");
    }
    u64 expect = 0;
    for (int i = 0; i < 3; i++) {
        const u64 off = r.u32At(NroHeaderAt + 0x10 + 8 * i);
        const u64 len = r.u32At(NroHeaderAt + 0x14 + 8 * i);
        const std::string name = NroSegmentNames[i];
        if (!aligned(off) || !aligned(len)) {
            return fail(error, "the NRO's " + name + " segment (" + hex(off) + ", " + hex(len) +
                                   " bytes) is not page-aligned");
        }
        // Each segment must start where the last ended, the first at 0. That also keeps off from
        // passing size, so the subtraction in the next check cannot wrap.
        if (off != expect) {
            return fail(error, "the NRO's " + name + " segment starts at " + hex(off) + ", not at " + hex(expect) +
                                   " where the one before it ends");
        }
        if (len > size - off) {
            return fail(error, "the NRO's " + name + " segment ends at " + hex(off + len) +
                                   ", past the image's end at " + hex(size));
        }
        // The header lies inside text, so text must cover it. Lengths being whole pages, only a
        // length of 0 is turned away in practice.
        if (i == 0 && len < NroHeaderEnd) return fail(error, "the NRO's text segment is empty");
        Segment s;
        s.offset = off;
        s.memorySize = len;
        s.permission = NroPermissions[i];
        const auto bytes = r.bytes(off, len);
        s.bytes.assign(bytes.begin(), bytes.end());
        out->segments.push_back(std::move(s));
        expect = off + len;
    }
    if (expect != size) return fail(error, "the NRO's segments end at " + hex(expect) + ", its image at " + hex(size));
    // The bss takes whole pages after data. Only the data segment's memorySize grows, its bytes
    // staying those of the file: with pages of 0x1000, a bss of 0x1234 adds 0x2000 to it.
    const u64 bss = pageUp(r.u32At(NroHeaderAt + 0x28));
    if (bss > MaxImageSize - size) return fail(error, "the NRO's bss of " + hex(bss) + " bytes is too large");
    out->segments[2].memorySize += bss;
    out->size = size + bss;

    // The start-up code finds its relocations and its bss through the module header.
    const u64 mod0 = r.u32At(4);
    // The whole module header must fit, not just its start: in an image of 0x3000 bytes the last
    // offset accepted is 0x2FE4. Testing mod0 > size first keeps size - mod0 from wrapping.
    if ((mod0 & 3) != 0 || mod0 > size || Mod0Size > size - mod0) {
        return fail(error, "the module header's offset " + hex(mod0) + " is not within the image");
    }
    if (std::memcmp(r.bytes(mod0, 4).data(), "MOD0", 4) != 0) {
        return fail(error, "the module header at " + hex(mod0) + " lacks its magic MOD0");
    }
    out->format = "NRO";
    out->entry = 0;
    return true;
}

// The linked program: a 64-bit little-endian position-independent ELF for the console's CPU.
constexpr u16 ElfTypeDyn = 3;
constexpr u16 ElfMachineAArch64 = 183;
constexpr u32 PtLoad = 1;
constexpr u64 MaxProgramHeaders = 64;

// Addresses in the ELF count from 0 and become offsets in the image; the process adds its base
// later.
bool parseElf(const Reader& r, Image* out, std::string* error) {
    if (!r.has(0, 0x40)) return fail(error, "the ELF header ends at 0x40; the file ends at " + hex(r.size()));
    const auto ident = r.bytes(0, 8);
    if (ident[4] != 2 || ident[5] != 1) return fail(error, "the ELF is not 64-bit little-endian");
    if (r.u16At(0x12) != ElfMachineAArch64) return fail(error, "the ELF is not for 64-bit ARM");
    if (r.u16At(0x10) != ElfTypeDyn) {
        return fail(error, "the ELF is not position-independent (linked with -pie), as the console loads it");
    }
    const u64 phoff = r.u64At(0x20);
    const u64 phentsize = r.u16At(0x36);
    const u64 phnum = r.u16At(0x38);
    // An entry may be longer than the 0x38 bytes read from it, so the loop steps by phentsize. The
    // has() here covers the reads of all headers in the loop.
    if (phentsize < 0x38 || phnum == 0 || phnum > MaxProgramHeaders || !r.has(phoff, phnum * phentsize)) {
        return fail(error, "the ELF's program headers are not within the file");
    }
    u64 end = 0;
    for (u64 i = 0; i < phnum; i++) {
        const u64 at = phoff + i * phentsize;
        // Other kinds of header are passed over but still counted, so the number in a message is
        // the header's index, not the segment's.
        if (r.u32At(at) != PtLoad) continue;
        const u32 flags = r.u32At(at + 4);
        const u64 offset = r.u64At(at + 8), vaddr = r.u64At(at + 0x10);
        const u64 filesz = r.u64At(at + 0x20), memsz = r.u64At(at + 0x28);
        const std::string which = "the ELF's loadable segment " + std::to_string(i);
        if (!aligned(vaddr)) return fail(error, which + " at " + hex(vaddr) + " is not page-aligned");
        // end is the last segment's end rounded up to a page, so segments must come in rising
        // order and cannot share a page. After one at 0 with 0x1800 bytes, and pages of 0x1000,
        // the next may start at 0x2000 but not at 0x1000. Gaps are allowed.
        if (vaddr < end) return fail(error, which + " at " + hex(vaddr) + " overlaps the one before it");
        // Process::loadImage copies every file byte into the segment's memory, so more bytes than
        // memory would run over what follows.
        if (filesz > memsz) return fail(error, which + " holds more in the file than in memory");
        // memsz is tested first so that the subtraction cannot wrap; the sum vaddr + memsz is
        // never formed from unchecked values.
        if (memsz > MaxImageSize || vaddr > MaxImageSize - memsz) {
            return fail(error, which + " ends past the " + hex(MaxImageSize) + " bytes an image may take");
        }
        if (!r.has(offset, filesz)) return fail(error, which + "'s contents are not within the file");
        Segment s;
        s.offset = vaddr;
        s.memorySize = pageUp(memsz);
        // Read 4, write 2, execute 1 in the ELF; the kernel's order is the other way round.
        s.permission = ((flags & 4) ? u32(PermRead) : 0) | ((flags & 2) ? u32(PermWrite) : 0) |
                       ((flags & 1) ? u32(PermExecute) : 0);
        const auto bytes = r.bytes(offset, filesz);
        s.bytes.assign(bytes.begin(), bytes.end());
        end = vaddr + s.memorySize;
        out->segments.push_back(std::move(s));
    }
    if (out->segments.empty()) return fail(error, "the ELF has no loadable segment");
    const u64 entry = r.u64At(0x18);
    bool entryInCode = false;
    for (const Segment& s : out->segments) {
        // The first comparison keeps the subtraction from wrapping. The rounded memory size counts
        // here, so an entry in the padding of the last page is accepted.
        if ((s.permission & PermExecute) && entry >= s.offset && entry - s.offset < s.memorySize) entryInCode = true;
    }
    if (!entryInCode) return fail(error, "the ELF's entry " + hex(entry) + " is not in an executable segment");
    out->format = "ELF";
    out->entry = entry;
    // The end of the last segment, so gaps between segments count towards the size and the process
    // allocates host memory for them too.
    out->size = end;
    return true;
}

}  // namespace

// The format is told by its magic, never by a file name. The segments hold copies of their bytes,
// so the file's buffer may go once this returns.
std::optional<Image> parseImage(std::span<const u8> file, std::string* error) {
    const Reader r(file);
    Image image;
    bool ok = false;
    // The literal is in two pieces because E is a hex digit: written as one, the escape would take
    // it in as well.
    if (r.has(0, 4) && std::memcmp(file.data(), "\x7f" "ELF", 4) == 0) {
        ok = parseElf(r, &image, error);
    } else if (r.has(NroHeaderAt, 4) && std::memcmp(file.data() + NroHeaderAt, "NRO0", 4) == 0) {
        ok = parseNro(r, &image, error);
    } else {
        ok = fail(error, "neither an ELF nor an NRO (no NRO0 at 0x10)");
    }
    if (!ok) return std::nullopt;
    return image;
}

std::optional<Image> loadImage(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The comma drops fail's false and returns the empty optional, the message being set on the
    // way.
    if (ec) return fail(error, path.string() + ": " + ec.message()), std::nullopt;
    // Checked before reading, so an oversized file is never brought into memory.
    if (size > MaxImageSize) {
        return fail(error, path.string() + ": " + std::to_string(size) + " bytes, more than a console binary takes"),
               std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open has its fail bit set and is neither good nor at its end.
    if (!in.good() && !in.eof()) return fail(error, path.string() + ": cannot be read"), std::nullopt;
    std::string why;
    // The parser's reason goes to a local string first, so that the path can be put before it.
    auto image = parseImage(data, &why);
    if (!image) fail(error, path.string() + ": " + why);
    return image;
}

}  // namespace nxemu
