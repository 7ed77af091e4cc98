#include "gui_main.hpp"

#include "catalogue_scan.hpp"
#include "error_code.hpp"
#include "module_item.hpp"
#include "module_paths.hpp"
#include "module_state.hpp"
#include "version.hpp"

namespace {

/* Running, then flag present: the value text of a module's item. */
constexpr const char* descriptions[2][2] = {
    {"Off | \xEE\x82\x98", "Off | \xEE\x83\xB4"},
    {"On | \xEE\x82\x98", "On | \xEE\x83\xB4"},
};

/* What a note says failed, before the result's error code. */
constexpr const char* StartFailed = "Start failed: ";
constexpr const char* StopFailed = "Stop failed: ";
constexpr const char* AutoStartFailed = "Auto start failed: ";

const std::string NoNote;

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
        auto* listItem = new ModuleItem(found.name, "");
        const SystemModule module{listItem, found.programId, found.needReboot};

        listItem->setClickListener([this, listItem, module](u64 click) -> bool {
            // A key ends the last note; handleInput sees the keys too, but a tap clicks only here.
            if (click != 0) hideNote();

            formatFlagsDirectory(module.programId);
            fsFsCreateDirectory(&m_fs, pathBuffer);
            formatFlagPath(module.programId);

            if ((click & HidNpadButton_A) && !module.needReboot) {
                if (isRunning(module)) {
                    const Result stopped = pmshellTerminateProgram(module.programId);
                    const Result flag = hasFlag(module) ? fsFsDeleteFile(&m_fs, pathBuffer) : 0;
                    noteFailure(listItem, StopFailed, stopped, flag);
                } else {
                    const NcmProgramLocation programLocation{module.programId, NcmStorageId_None, {}};
                    u64 pid = 0;
                    const Result started = pmshellLaunchProgram(0, &programLocation, &pid);
                    const Result flag = hasFlag(module) ? 0 : fsFsCreateFile(&m_fs, pathBuffer, 0, 0);
                    noteFailure(listItem, StartFailed, started, flag);
                }
                return true;
            }

            if (click & HidNpadButton_Y) {
                const Result flag =
                    hasFlag(module) ? fsFsDeleteFile(&m_fs, pathBuffer) : fsFsCreateFile(&m_fs, pathBuffer, 0, 0);
                noteFailure(listItem, nullptr, 0, flag);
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

    if (m_pendingNoteItem != nullptr) {
        hideNote();
        m_notedItem = m_pendingNoteItem;
        m_notedItem->setNote(std::move(m_pendingNote));
        m_noteUntil = orvo::hlp::SystemClock::now() + NoteShownFor;
        m_pendingNoteItem = nullptr;
    } else if (m_notedItem != nullptr && orvo::hlp::SystemClock::now() >= m_noteUntil) {
        hideNote();
    }

    if ((counter++ % 20) != 0) return;

    for (const SystemModule& module : m_sysmoduleListItems) updateStatus(module);
}

bool GuiMain::handleInput(u64 keysDown, [[maybe_unused]] u64 keysHeld, [[maybe_unused]] const HidTouchState& touchPos,
                          [[maybe_unused]] HidAnalogStickState joyStickPosLeft,
                          [[maybe_unused]] HidAnalogStickState joyStickPosRight) {
    if (keysDown != 0) hideNote();
    return false;
}

void GuiMain::noteFailure(ModuleItem* item, const char* command, Result commandResult, Result flagResult) {
    if (R_FAILED(commandResult)) {
        m_pendingNote = command + errorCode(commandResult);
    } else if (R_FAILED(flagResult)) {
        m_pendingNote = AutoStartFailed + errorCode(flagResult);
    } else {
        return;
    }
    m_pendingNoteItem = item;
}

void GuiMain::hideNote() {
    if (m_notedItem == nullptr) return;
    m_notedItem->setNote({});
    m_notedItem = nullptr;
}

const std::string& GuiMain::noteOf(const SystemModule& module) const {
    if (m_notedItem == nullptr || module.listItem != m_notedItem) return NoNote;
    return m_notedItem->getNote();
}

void GuiMain::updateStatus(const SystemModule& module) {
    const bool running = isRunning(module);
    const bool hasFlag = this->hasFlag(module);
    module.listItem->setValue(descriptions[running][hasFlag], false);
}

bool GuiMain::hasFlag(const SystemModule& module) { return moduleHasFlag(&m_fs, module.programId); }

bool GuiMain::isRunning(const SystemModule& module) { return moduleIsRunning(module.programId); }
