// The services sm hands out, each opened and closed through the stand-in's own Initialize and
// Exit, so that fault rules on them and the count of open sessions are the PC build's.
#include <switch.h>

#include "call.hpp"

namespace nxserve {

namespace {

struct Entry {
    const char* name;
    Result (*initialize)();
    void (*exit)();
    std::shared_ptr<Object> (*make)() = nullptr;  // a service whose object holds state of its own
};

// pm:info has no operation of its own in the stand-in: its session opens, its commands are not answered.
const Entry Catalogue[] = {
    {"fsp-srv", fsInitialize, fsExit},
    {"set", setInitialize, setExit},
    {"set:sys", setsysInitialize, setsysExit},
    {"pm:dmnt", pmdmntInitialize, pmdmntExit},
    {"pm:shell", pmshellInitialize, pmshellExit},
    {"pm:info", nullptr, nullptr},
    {"hid", hidInitialize, hidExit},
    {"hid:sys", hidsysInitialize, hidsysExit},
    {"pl:u", plUserInitialize, nullptr, openSharedFonts},
    {"vi:m", viManagerInitialize, viExit},
    {"vi:s", viSystemInitialize, viExit},
    {"vi:u", viApplicationInitialize, viExit},
    {"nvdrv", nullptr, nullptr, openNvdrv},
    {"nvdrv:a", nullptr, nullptr, openNvdrv},
    {"nvdrv:s", nullptr, nullptr, openNvdrv},
};

}  // namespace

std::shared_ptr<Object> openService(std::string_view name, Result& rc) {
    rc = 0;
    for (const Entry& e : Catalogue) {
        if (name != e.name) continue;
        if (e.initialize != nullptr) rc = e.initialize();
        if (R_FAILED(rc)) return nullptr;
        if (e.make != nullptr) return e.make();
        return std::make_shared<ServiceObject>(e.name, e.exit);
    }
    rc = NotAnswered;
    return nullptr;
}

}  // namespace nxserve
