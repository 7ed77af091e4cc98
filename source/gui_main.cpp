#include "gui_main.hpp"

#include "catalogue_scan.hpp"
#include "module_paths.hpp"
#include "module_state.hpp"
#include "version.hpp"

namespace {

/* Running, then flag present: the value text of a module's item. */
constexpr const char* descriptions[2][2] = {
    {"Off | \xEE\x82\x98", "Off | \xEE\x83\xB4"},
    {"On | \xEE\x82\x98", "On | \xEE\x83\xB4"},
};

/** A section's one-line legend, drawn in the description colour. */
orvo::elm::CustomDrawer* legend(const char* text) {
    using orvo::gfx::Renderer;
    return new orvo::elm::CustomDrawer([text](Renderer* renderer, s32 x, s32 y, s32, s32) {
        renderer->drawString(text, false, x + 5, y + 20, 15, Renderer::a(orvo::style::color::ColorDescription));
    });
}

}  // namespace

GuiMain::GuiMain() {
    /* The card stays open for the flag files; skipped entries leave nothing behind. */
    auto addModule = [this](const FsDirectoryEntry&, CatalogueEntry& found) {
        if (!found.listed()) return;

        /* The module's item and what it does when clicked. */
        auto* listItem = new orvo::elm::ListItem(found.name, "");
        const SystemModule module{listItem, found.programId, found.needReboot};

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
    };
    m_scanned = scanCatalogue(&m_fs, addModule).scanned;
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

bool GuiMain::hasFlag(const SystemModule& module) { return moduleHasFlag(&m_fs, module.programId); }

bool GuiMain::isRunning(const SystemModule& module) { return moduleIsRunning(module.programId); }
