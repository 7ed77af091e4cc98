#pragma once

#include <orvo.hpp>

#include <chrono>
#include <list>
#include <string>

class ModuleItem;

/** One listed module: the item that shows it, its program and whether it needs a reboot. */
struct SystemModule {
    orvo::elm::ListItem* listItem;
    u64 programId;
    bool needReboot;
};

/** The main screen: the modules found on the SD card, in a dynamic and a static section. */
class GuiMain : public orvo::Gui {
public:
    /** Scans the SD card for modules. */
    GuiMain();
    ~GuiMain() override;

    orvo::elm::Element* createUI() override;
    /**
     * Shows the note a failed command left, or lets the shown one go after NoteShownFor;
     * refreshes the modules' states every 20th frame.
     */
    void update() override;
    /** A key pressed lets a note go. */
    bool handleInput(u64 keysDown, u64 keysHeld, const HidTouchState& touchPos, HidAnalogStickState joyStickPosLeft,
                     HidAnalogStickState joyStickPosRight) override;

    /** How long a note stays when no key is pressed. */
    static constexpr auto NoteShownFor = std::chrono::seconds(3);

    /* The catalogue, for inspection. */
    const std::list<SystemModule>& modules() const { return m_sysmoduleListItems; }
    bool scanned() const { return m_scanned; }
    /** The note the module's row shows, or an empty text. */
    const std::string& noteOf(const SystemModule& module) const;

private:
    void updateStatus(const SystemModule& module);
    bool hasFlag(const SystemModule& module);
    bool isRunning(const SystemModule& module);
    /** Notes on @p item why a command failed: the command's own result first, else its flag's. */
    void noteFailure(ModuleItem* item, const char* command, Result commandResult, Result flagResult);
    void hideNote();

    FsFileSystem m_fs{};
    std::list<SystemModule> m_sysmoduleListItems;
    bool m_scanned = false;

    /* A note waits for the next frame, so that the keys of the command that made it do not end it. */
    ModuleItem* m_pendingNoteItem = nullptr;
    std::string m_pendingNote;
    ModuleItem* m_notedItem = nullptr;
    orvo::hlp::SystemClock::time_point m_noteUntil{};
};
