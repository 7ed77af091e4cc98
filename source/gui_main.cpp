#include "gui_main.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dir_iterator.hpp"
#include "version.hpp"

namespace {

/** The one buffer every path of the module manager is formatted into; main thread only. */
char pathBuffer[FS_MAX_PATH];

constexpr u64 ExcludedProgramId = 0x420000000007E51A;

/* The longest directory name whose manifest path fits: 769 - the prefix, the suffix and the NUL. */
constexpr size_t LongestModuleName = FS_MAX_PATH - 21 - 13 - 1;

/* A manifest is a few hundred bytes; one this large is not a manifest. */
constexpr s64 MaxManifestSize = 1 << 20;

/* Running, then flag present: the value text of a module's item. */
constexpr const char* descriptions[2][2] = {
    {"Off | \xEE\x82\x98", "Off | \xEE\x83\xB4"},
    {"On | \xEE\x82\x98", "On | \xEE\x83\xB4"},
};

void formatFlagsDirectory(u64 programId) {
    std::snprintf(pathBuffer, FS_MAX_PATH, "/atmosphere/contents/%016lX/flags", programId);
}

void formatFlagPath(u64 programId) {
    std::snprintf(pathBuffer, FS_MAX_PATH, "/atmosphere/contents/%016lX/flags/boot2.flag", programId);
}

/** A section's one-line legend, drawn in the description colour. */
orvo::elm::CustomDrawer* legend(const char* text) {
    using orvo::gfx::Renderer;
    return new orvo::elm::CustomDrawer([text](Renderer* renderer, s32 x, s32 y, s32, s32) {
        renderer->drawString(text, false, x + 5, y + 20, 15, Renderer::a(orvo::style::color::ColorDescription));
    });
}

}  // namespace

GuiMain::GuiMain() {
    /* Open the SD card; it stays open for the flag files. */
    if (R_FAILED(fsOpenSdCardFileSystem(&m_fs))) return;

    /* List the program directories. */
    FsDir contentDir;
    std::strcpy(pathBuffer, "/atmosphere/contents");
    if (R_FAILED(fsFsOpenDirectory(&m_fs, pathBuffer, FsDirOpenMode_ReadDirs, &contentDir))) return;
    orvo::hlp::ScopeGuard dirGuard([&] { fsDirClose(&contentDir); });

    for (const auto& entry : FsDirIterator(contentDir)) {
        /* Read the manifest whole, in one request. A longer name has no room for it: cut, the
           name would be another directory's, and so would the manifest. */
        if (strnlen(entry.name, sizeof entry.name) > LongestModuleName) continue;
        std::snprintf(pathBuffer, FS_MAX_PATH, "/atmosphere/contents/%.*s/toolbox.json", int(LongestModuleName),
                      entry.name);
        FsFile toolboxFile;
        if (R_FAILED(fsFsOpenFile(&m_fs, pathBuffer, FsOpenMode_Read, &toolboxFile))) continue;
        orvo::hlp::ScopeGuard fileGuard([&] { fsFileClose(&toolboxFile); });

        s64 size = 0;
        if (R_FAILED(fsFileGetSize(&toolboxFile, &size))) continue;
        if (size < 0 || size > MaxManifestSize) continue;

        std::string toolboxContent(size_t(size), '\0');
        u64 bytesRead = 0;
        if (R_FAILED(fsFileRead(&toolboxFile, 0, toolboxContent.data(), toolboxContent.size(), FsReadOption_None,
                                &bytesRead)))
            continue;

        /* One JSON object with the three keys, each of its own type. */
        const nlohmann::json toolboxJson = nlohmann::json::parse(toolboxContent, nullptr, false);
        if (toolboxJson.is_discarded() || !toolboxJson.is_object()) continue;

        const auto tid = toolboxJson.find("tid");
        if (tid == toolboxJson.end() || !tid->is_string()) continue;
        const u64 programId = std::strtoull(tid->get_ref<const std::string&>().c_str(), nullptr, 16);
        if (programId == ExcludedProgramId) continue;

        const auto name = toolboxJson.find("name");
        const auto requiresReboot = toolboxJson.find("requires_reboot");
        if (name == toolboxJson.end() || !name->is_string()) continue;
        if (requiresReboot == toolboxJson.end() || !requiresReboot->is_boolean()) continue;

        /* The module's item and what it does when clicked. */
        auto* listItem = new orvo::elm::ListItem(name->get<std::string>(), "");
        const SystemModule module{listItem, programId, requiresReboot->get<bool>()};

        listItem->setClickListener([this, module](u64 click) -> bool {
            formatFlagsDirectory(module.programId);
            fsFsCreateDirectory(&m_fs, pathBuffer);
            formatFlagPath(module.programId);

            if ((click & HidNpadButton_A) && !module.needReboot) {
                if (isRunning(module)) {
                    pmshellTerminateProgram(module.programId);
                    if (hasFlag(module)) fsFsDeleteFile(&m_fs, pathBuffer);
                } else {
                    const NcmProgramLocation programLocation{module.programId, NcmStorageId_None, {}};
                    u64 pid = 0;
                    pmshellLaunchProgram(0, &programLocation, &pid);
                    if (!hasFlag(module)) fsFsCreateFile(&m_fs, pathBuffer, 0, 0);
                }
                return true;
            }

            if (click & HidNpadButton_Y) {
                if (hasFlag(module)) {
                    fsFsDeleteFile(&m_fs, pathBuffer);
                } else {
                    fsFsCreateFile(&m_fs, pathBuffer, 0, 0);
                }
                return true;
            }

            return false;
        });

        m_sysmoduleListItems.push_back(module);
    }

    m_scanned = true;
}

GuiMain::~GuiMain() {
    if (serviceIsActive(&m_fs.s)) fsFsClose(&m_fs);
    // The list owns the items once the tree is built; before that they are ours.
    if (getTopElement() == nullptr) {
        for (const SystemModule& module : m_sysmoduleListItems) delete module.listItem;
    }
}

orvo::elm::Element* GuiMain::createUI() {
    using orvo::gfx::Renderer;
    namespace color = orvo::style::color;

    auto* rootFrame = new orvo::elm::OverlayFrame("Velkor", VersionString);

    if (m_sysmoduleListItems.empty()) {
        const char* description = m_scanned ? "No sysmodules found!" : "Scan failed!";
        auto* warning = new orvo::elm::CustomDrawer([description](Renderer* renderer, s32, s32, s32, s32) {
            renderer->drawString("\xEE\x85\x90", false, 180, 250, 90, Renderer::a(color::ColorText));
            renderer->drawString(description, false, 110, 340, 25, Renderer::a(color::ColorText));
        });
        rootFrame->setContent(warning);
        return rootFrame;
    }

    auto* sysmoduleList = new orvo::elm::List();

    sysmoduleList->addItem(new orvo::elm::CategoryHeader(
        "Dynamic  |  \xEE\x83\xA0  Toggle  |  \xEE\x83\xA3  Toggle auto start", true));
    sysmoduleList->addItem(legend("\xEE\x80\x96  These sysmodules can be toggled at any time."), 30);
    for (const SystemModule& module : m_sysmoduleListItems) {
        if (!module.needReboot) sysmoduleList->addItem(module.listItem);
    }

    sysmoduleList->addItem(new orvo::elm::CategoryHeader("Static  |  \xEE\x83\xA3  Toggle auto start", true));
    sysmoduleList->addItem(legend("\xEE\x80\x96  These sysmodules need a reboot to work."), 30);
    for (const SystemModule& module : m_sysmoduleListItems) {
        if (module.needReboot) sysmoduleList->addItem(module.listItem);
    }

    rootFrame->setContent(sysmoduleList);
    return rootFrame;
}

void GuiMain::update() {
    static u32 counter = 0;

    if ((counter++ % 20) != 0) return;

    for (const SystemModule& module : m_sysmoduleListItems) updateStatus(module);
}

void GuiMain::updateStatus(const SystemModule& module) {
    const bool running = isRunning(module);
    const bool hasFlag = this->hasFlag(module);
    module.listItem->setValue(descriptions[running][hasFlag], false);
}

bool GuiMain::hasFlag(const SystemModule& module) {
    FsFile flagFile;
    formatFlagPath(module.programId);
    if (R_SUCCEEDED(fsFsOpenFile(&m_fs, pathBuffer, FsOpenMode_Read, &flagFile))) {
        fsFileClose(&flagFile);
        return true;
    }
    return false;
}

bool GuiMain::isRunning(const SystemModule& module) {
    u64 pid = 0;
    if (R_FAILED(pmdmntGetProcessId(&pid, module.programId))) return false;
    return pid > 0;
}
