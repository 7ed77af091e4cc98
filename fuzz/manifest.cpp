// The module scan: one module directory whose toolbox.json holds the fuzz
// bytes, beside a fixed module, on a card that may fail under the scan. The
// overlay lists what it can and skips the rest: at most the two modules, the
// fixed one always, and every handle the scan opened closed again. (Links out
// of a card in a host directory are the card_path target's.)
//
// The manifest's bytes are also judged on their own, and must be judged as the
// JSON library's whole document judges them: the same reason, the same byte
// where the text stops being JSON, the same key, types and three values.
//
// The first byte chooses how the card behaves, optionally followed by the
// module directory's name (a length byte and its bytes); the rest is the
// manifest.
#include <orvo.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "card_files.hpp"
#include "fuzz_check.hpp"
#include "fuzz_console.hpp"
#include "gui_main.hpp"
#include "manifest_reference.hpp"
#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/sdcard.hpp"
#include "sd_session.hpp"

namespace {

constexpr u64 FixedId = 0x0100000000000F00;
constexpr const char* Contents = "/atmosphere/contents";
constexpr const char* FixedManifest = "/atmosphere/contents/0100000000000F00/toolbox.json";

/* The control byte. */
enum Fault { OpenFails = 4, SizeFails = 5, ReadFails = 6, ListingFails = 7 };
/** What the module directory holds: the input, the fixed module's manifest again, a directory in the
 *  manifest's place, or the module is a file holding the input, not a directory. */
enum ManifestKind { RegularFile = 0, CopyOfFixed = 1, Directory = 2, ModuleIsFile = 3 };
constexpr uint8_t NameFromInput = 0x20;
constexpr uint8_t DrawItems = 0x40;

std::string manifest(u64 id, const char* name) {
    char buf[128];
    std::snprintf(buf, sizeof buf, R"({"tid": "0x%016lX", "name": "%s", "requires_reboot": false})", id, name);
    return buf;
}

/** The fixed module on the card, the console and the renderer set up once. */
fuzzsupport::FuzzConsole& scanConsole() {
    static fuzzsupport::FuzzConsole console({.renderer = true}, [](FsFileSystem* fs) {
        testsupport::writeCardFile(fs, FixedManifest, manifest(FixedId, "Fixed"));
    });
    static const bool once = [] {
        orvo::gfx::Renderer::get().startFrame();
        // The fixed module is listed first, so a listing that fails after one entry still has it.
        return nxhost::Console::get().sd().setListingOrder(Contents, {"0100000000000F00"});
    }();
    (void)once;
    return console;
}

/** A new file @p path holding @p content, in a directory that is there. */
void newFile(FsFileSystem* fs, const std::string& path, const std::string& content) {
    if (R_FAILED(fsFsCreateFile(fs, testsupport::CardPath(path), 0, 0))) return;
    FsFile file;
    if (R_FAILED(fsFsOpenFile(fs, testsupport::CardPath(path), FsOpenMode_Write | FsOpenMode_Append, &file))) return;
    FUZZ_CHECK(R_SUCCEEDED(fsFileWrite(&file, 0, content.data(), content.size(), FsWriteOption_None)));
    fsFileClose(&file);
}

/**
 * Puts the module directory @p name with a manifest of @p kind holding @p content; a name the card
 * cannot hold makes nothing. The card as reset has the contents directory and nothing else of the
 * module, so each entry is made with one call.
 */
void putModule(FsFileSystem* fs, const std::string& name, ManifestKind kind, const std::string& content) {
    const std::string dir = std::string(Contents) + "/" + name;
    const std::string file = dir + "/toolbox.json";
    if (kind == ModuleIsFile) {
        newFile(fs, dir, content);
        return;
    }
    if (R_FAILED(fsFsCreateDirectory(fs, testsupport::CardPath(dir)))) return;
    switch (kind) {
        case RegularFile:
            newFile(fs, file, content);
            break;
        case CopyOfFixed:
            newFile(fs, file, manifest(FixedId, "Fixed"));
            break;
        case Directory:
            fsFsCreateDirectory(fs, testsupport::CardPath(file));
            break;
        case ModuleIsFile:
            break;
    }
}

/** A directory name of the input's bytes: anything but the separator and NUL. */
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
    fuzzsupport::FuzzConsole& console = scanConsole();
    console.reset();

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
    const std::string judged = manifestref::describeJudgement(classifyManifest(content));
    const std::string expected = manifestref::describeJudgement(manifestref::judgedByTheLibrary(content));
    if (judged != expected) std::fprintf(stderr, "judged   %s\nexpected %s\n", judged.c_str(), expected.c_str());
    FUZZ_CHECK(judged == expected);
    putModule(&console.fs, name, kind, content);

    const int fault = control & 7;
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
        const bool mayList = fault < OpenFails && (kind == RegularFile || kind == CopyOfFixed);
        FUZZ_CHECK(modules.size() == 1 || mayList);

        // What the module's item shows comes from its manifest.
        if (modules.size() == 2) {
            const SystemModule& m = modules.back();
            if (kind == CopyOfFixed) {
                FUZZ_CHECK(isFixed(m));
            } else {
                const nlohmann::json json = nlohmann::json::parse(content, nullptr, false);
                FUZZ_CHECK(json.is_object() && json.contains("name") && json["name"].is_string());
                FUZZ_CHECK(json["name"].get<std::string>() == m.listItem->getText());
                FUZZ_CHECK(json.contains("requires_reboot") && json["requires_reboot"] == m.needReboot);
            }
        }

        // Names of any bytes, drawn as the list draws them, focused so that a long one takes the
        // marquee's path. One frame: the marquee pauses for many frames before it moves, so more
        // frames would draw the same pixels again and reach nothing new. The fixed module's item
        // is the same in every input, so only the input's own is drawn.
        if (control & DrawItems) {
            orvo::gfx::Renderer& renderer = orvo::gfx::Renderer::get();
            for (const SystemModule& m : modules) {
                if (&m == &modules.front()) continue;
                m.listItem->setBoundaries(35, 125, 363, orvo::style::ListItemDefaultHeight);
                m.listItem->setValue("Off | \xEE\x82\x98");
                m.listItem->setFocused(true);
                m.listItem->draw(&renderer);
            }
            // Into the buffer, so that the frame's record does not grow from one input to the next.
            renderer.flush();
        }
    }
    nxhost::Console::get().faults().clear();
    FUZZ_CHECK(sd.openHandles() == handlesBefore);
    return 0;
}
