// pl:u: the stand-in's fonts laid out in the shared-font memory as each is asked to load.
#include <switch.h>

#include <map>
#include <string>

#include "call.hpp"
#include "nxhost/results.hpp"
#include "nxserve/font_memory.hpp"

namespace nxserve {

namespace {

constexpr u32 Loaded = 1;

struct Placed {
    u32 offset;
    u32 size;
};

class SharedFonts : public ServiceObject {
public:
    SharedFonts()
        : ServiceObject("pl:u", plExit), memory(std::make_shared<SharedMemory>(fontmem::Size, Permission::Read)) {}

    /**
     * Every font in the memory, in the order of their types, the first time the program asks
     * anything: the console's system loads them all at boot, so the program finds each loaded
     * and never waits for one. What cannot be had keeps its reason for the program's request.
     */
    void loadAll() {
        if (loadedAll) return;
        loadedAll = true;
        for (u32 type = 0; type < fontmem::FontTypes; type++) {
            std::string why;
            const Result rc = load(type, why);
            if (R_FAILED(rc)) failed[type] = Failure{rc, why};
        }
    }

    /** RequestLoad: nothing to do for a loaded font; one that could not be loaded fails as it did. */
    Result request(u32 type, std::string& why) {
        loadAll();
        auto it = failed.find(type);
        if (it == failed.end()) return 0;
        why = it->second.why;
        return it->second.result;
    }

    /** The font of @p type in the memory, loaded from the stand-in now if it is not yet. */
    Result load(u32 type, std::string& why) {
        if (placed.count(type) != 0) return 0;
        PlFontData font{};
        const Result rc = plGetSharedFontByType(&font, PlSharedFontType(type));
        if (R_FAILED(rc)) return rc;
        // Types served by one face share its bytes, as the memory would not hold them twice.
        if (auto same = sources.find(font.address); same != sources.end()) {
            placed[type] = same->second;
            return 0;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(font.address);
        const std::optional<u32> offset = fontmem::place(memory->bytes(), end, std::span(bytes, font.size));
        if (!offset) {
            why = std::string("the shared font ") + std::to_string(type) + " (" + std::to_string(font.size) +
                  " bytes) does not fit in what is left of the shared-font memory";
            return PLATFORM_RESULT(NotFound);
        }
        placed[type] = sources[font.address] = Placed{*offset, font.size};
        end = fontmem::next(*offset, font.size);
        return 0;
    }

    std::shared_ptr<SharedMemory> memory;
    std::map<u32, Placed> placed;
    std::map<const void*, Placed> sources;
    std::size_t end = 0;

private:
    struct Failure {
        Result result;
        std::string why;
    };
    bool loadedAll = false;
    std::map<u32, Failure> failed;
};

bool fontType(Call& call, u32& type) {
    if (!call.in(type)) return false;
    if (type < fontmem::FontTypes) return true;
    call.response.fail(PLATFORM_RESULT(BadInput));
    return false;
}

/** GetLoadState, GetSize, GetSharedMemoryAddressOffset: a word of a font once loaded, else 0. */
void word(Registry& registry, u32 id, const char* name, u32 (*of)(const SharedFonts&, u32)) {
    registry.add("pl:u", id, name, [of](Call& call) {
        u32 type = 0;
        if (!fontType(call, type)) return;
        auto& fonts = call.as<SharedFonts>();
        fonts.loadAll();
        call.response.out(of(fonts, type));
    });
}

const Placed* find(const SharedFonts& fonts, u32 type) {
    auto it = fonts.placed.find(type);
    return it != fonts.placed.end() ? &it->second : nullptr;
}

void inOrderOfPriority(Call& call) {
    u64 code = 0;
    if (!call.in(code)) return;
    const nxipc::Buffer* out[3];
    for (std::size_t i = 0; i < 3; i++) {
        out[i] = call.buffer(nxipc::BufferTransfer::Mapped, nxipc::BufferDirection::Out, i);
        if (out[i] == nullptr) return;
    }
    auto& fonts = call.as<SharedFonts>();
    fonts.loadAll();
    std::vector<u32> words[3];
    bool all = true;
    for (u32 type : fontmem::priority(fontmem::languageOf(code))) {
        const Placed* font = find(fonts, type);
        if (font == nullptr) {
            all = false;
            continue;
        }
        words[0].push_back(type);
        words[1].push_back(font->offset);
        words[2].push_back(font->size);
    }
    const std::size_t fit = std::min<std::size_t>({out[0]->size, out[1]->size, out[2]->size}) / sizeof(u32);
    const std::size_t total = std::min(fit, words[0].size());
    for (std::size_t i = 0; i < 3; i++) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(words[i].data());
        if (!call.write(out[i]->address, std::span(bytes, total * sizeof(u32)))) return;
    }
    struct {
        u8 loaded;
        u8 pad[3];
        s32 total;
    } answer{u8(all ? 1 : 0), {}, s32(total)};
    call.response.out(answer);
}

}  // namespace

Result plUserInitialize() { return plInitialize(PlServiceType_User); }

std::shared_ptr<Object> openSharedFonts() { return std::make_shared<SharedFonts>(); }

void addSharedFonts(Registry& registry) {
    registry.add("pl:u", 0, "RequestLoad", [](Call& call) {
        u32 type = 0;
        if (!fontType(call, type)) return;
        std::string why;
        call.response.fail(call.as<SharedFonts>().request(type, why));
        if (!why.empty()) call.report(why);
    });
    word(registry, 1, "GetLoadState", [](const SharedFonts& f, u32 t) { return find(f, t) ? Loaded : 0u; });
    word(registry, 2, "GetSize", [](const SharedFonts& f, u32 t) { return find(f, t) ? find(f, t)->size : 0u; });
    word(registry, 3, "GetSharedMemoryAddressOffset",
         [](const SharedFonts& f, u32 t) { return find(f, t) ? find(f, t)->offset : 0u; });
    registry.add("pl:u", 4, "GetSharedMemoryNativeHandle",
                 [](Call& call) { call.giveSharedMemory(call.as<SharedFonts>().memory); });
    registry.add("pl:u", 5, "GetSharedFontInOrderOfPriority", inOrderOfPriority);
}

}  // namespace nxserve
