// The module scan: one module directory whose toolbox.json holds the fuzz
// bytes, beside a fixed module, on a card that may fail under the scan. The
// overlay lists what it can and skips the rest: at most the two modules, the
// fixed one always, nothing reached through a link out of the card, and
// every handle the scan opened closed again.
//
// The first byte chooses how the card behaves, optionally followed by the
// module directory's name (a length byte and its bytes); the rest is the
// manifest.
#include <orvo.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_check.hpp"
#include "gui_main.hpp"
#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/sdcard.hpp"
#include "orvo_env.hpp"
#include "temp_dir.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr u64 FixedId = 0x0100000000000F00;
constexpr u64 OutsideId = 0x0100000000000BAD;
constexpr const char* Contents = "/atmosphere/contents";

/* The control byte. */
enum Fault { OpenFails = 4, SizeFails = 5, ReadFails = 6, ListingFails = 7 };
enum ManifestKind { RegularFile = 0, LinkToFixed = 1, Directory = 2, LinkOutside = 3 };
constexpr uint8_t NameFromInput = 0x20;
constexpr uint8_t DrawItems = 0x40;

std::string manifest(u64 id, const char* name) {
    char buf[128];
    std::snprintf(buf, sizeof buf, R"({"tid": "0x%016lX", "name": "%s", "requires_reboot": false})", id, name);
    return buf;
}

/** The card, the console booted on it once, and the renderer for drawing items. */
struct ScanCard {
    ScanCard() {
        host.write("outside/toolbox.json", manifest(OutsideId, "Outside"));
        host.write("card/atmosphere/contents/0100000000000F00/toolbox.json", manifest(FixedId, "Fixed"));

        nxhost::ConsoleConfig config;
        config.sdRoot = host.path() / "card";
        config.dirOrder = nxhost::DirOrder::Name;
        testsupport::bootRenderer(config).startFrame();
        // The fixed module is listed first, so a listing that fails after one entry still has it.
        nxhost::Console::get().sd().setListingOrder(Contents, {"0100000000000F00"});
    }

    /** Puts the module directory @p name with a manifest of @p kind holding @p content. */
    void setModule(const std::string& name, ManifestKind kind, const std::string& content) {
        const stdfs::path contents = host.path() / "card/atmosphere/contents";
        if (name != moduleName) {
            if (!moduleName.empty()) stdfs::remove_all(contents / moduleName);
            stdfs::create_directory(contents / name);
            moduleName = name;
        }
        const stdfs::path file = contents / name / "toolbox.json";
        stdfs::remove_all(file);
        switch (kind) {
            case RegularFile: {
                std::ofstream out(file, std::ios::binary);
                out.write(content.data(), std::streamsize(content.size()));
                break;
            }
            case LinkToFixed:
                stdfs::create_symlink("../0100000000000F00/toolbox.json", file);
                break;
            case Directory:
                stdfs::create_directory(file);
                break;
            case LinkOutside:
                stdfs::create_symlink(host.path() / "outside/toolbox.json", file);
                break;
        }
    }

    testsupport::TempDir host;
    std::string moduleName;
};

/** A host directory name of the input's bytes: anything but the separator and NUL. */
std::string dirName(const uint8_t* bytes, size_t n) {
    std::string name = "m";
    for (size_t i = 0; i < n; i++) name += bytes[i] == '/' || bytes[i] == '\0' ? '_' : char(bytes[i]);
    return name;
}

void addFault(const char* op, const std::string& pattern, u32 occurrence, bool andAfter) {
    nxhost::FaultRule rule;
    rule.op = op;
    rule.pathPattern = pattern;
    rule.occurrence = occurrence;
    rule.andAfter = andAfter;
    nxhost::Console::get().faults().add(rule);
}

bool isFixed(const SystemModule& m) {
    return m.programId == FixedId && m.listItem->getText() == "Fixed" && !m.needReboot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScanCard card;

    // The card as the control byte has it.
    const uint8_t control = size > 0 ? data[0] : 0;
    size_t pos = size > 0 ? 1 : 0;
    std::string name = "module";
    if ((control & NameFromInput) && pos < size) {
        const size_t wanted = data[pos++] % 32;
        const size_t n = std::min(wanted, size - pos);
        name = dirName(data + pos, n);
        pos += n;
    } else {
        name = "m" + name;
    }
    const auto kind = ManifestKind((control >> 3) & 3);
    const std::string content(reinterpret_cast<const char*>(data + pos), size - pos);
    card.setModule(name, kind, content);

    const int fault = control & 7;
    nxhost::Console::get().faults().clear();
    const std::string modulePattern = std::string(Contents) + "/m*";
    if (fault == OpenFails) addFault("fsFsOpenFile", modulePattern, 0, false);
    if (fault == SizeFails) addFault("fsFileGetSize", modulePattern, 0, false);
    if (fault == ReadFails) addFault("fsFileRead", modulePattern, 0, false);
    if (fault == ListingFails) addFault("fsDirRead", "", 2, true);

    // The scan.
    nxhost::SdCard& sd = nxhost::Console::get().sd();
    const size_t handlesBefore = sd.openHandles();
    {
        auto gui = std::make_unique<GuiMain>();
        const auto& modules = gui->modules();
        FUZZ_CHECK(gui->scanned());
        FUZZ_CHECK(!modules.empty() && modules.size() <= 2);
        FUZZ_CHECK(isFixed(modules.front()));
        const bool mayList = fault < OpenFails && (kind == RegularFile || kind == LinkToFixed);
        FUZZ_CHECK(modules.size() == 1 || mayList);
        for (const SystemModule& m : modules) FUZZ_CHECK(m.programId != OutsideId);

        // What the module's item shows comes from its manifest.
        if (modules.size() == 2) {
            const SystemModule& m = modules.back();
            if (kind == LinkToFixed) {
                FUZZ_CHECK(isFixed(m));
            } else {
                const nlohmann::json json = nlohmann::json::parse(content, nullptr, false);
                FUZZ_CHECK(json.is_object() && json.contains("name") && json["name"].is_string());
                FUZZ_CHECK(json["name"].get<std::string>() == m.listItem->getText());
                FUZZ_CHECK(json.contains("requires_reboot") && json["requires_reboot"] == m.needReboot);
            }
        }

        // Names of any bytes, drawn as the list draws them, with the marquee running.
        if (control & DrawItems) {
            orvo::gfx::Renderer& renderer = orvo::gfx::Renderer::get();
            for (const SystemModule& m : modules) {
                m.listItem->setBoundaries(35, 125, 363, orvo::style::ListItemDefaultHeight);
                m.listItem->setValue("Off | \xEE\x82\x98");
                m.listItem->setFocused(true);
                for (int frame = 0; frame < 3; frame++) m.listItem->draw(&renderer);
            }
        }
    }
    nxhost::Console::get().faults().clear();
    FUZZ_CHECK(sd.openHandles() == handlesBefore);
    return 0;
}
