#pragma once

#include <orvo.hpp>

#include <list>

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
    /** Refreshes the modules' states every 20th frame. */
    void update() override;

    /* The catalogue, for inspection. */
    const std::list<SystemModule>& modules() const { return m_sysmoduleListItems; }
    bool scanned() const { return m_scanned; }

private:
    void updateStatus(const SystemModule& module);
    bool hasFlag(const SystemModule& module);
    bool isRunning(const SystemModule& module);

    FsFileSystem m_fs{};
    std::list<SystemModule> m_sysmoduleListItems;
    bool m_scanned = false;
};
