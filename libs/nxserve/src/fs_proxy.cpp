// fsp-srv, the file-system proxy: the client's process, and the SD card's file system.
#include <switch.h>

#include "call.hpp"
#include "fs_objects.hpp"

namespace nxserve {

void addFsProxy(Registry& registry) {
    // The stand-in knows one process; the pid the client sends is taken as its.
    registry.add("fsp-srv", 1, "SetCurrentProcess", [](Call&) {});
    registry.add("fsp-srv", 18, "OpenSdCardFileSystem", [](Call& call) {
        auto opened = std::make_shared<FileSystemObject>();
        const Result rc = fsOpenSdCardFileSystem(&opened->fs);
        if (R_FAILED(rc)) {
            opened->fs = FsFileSystem{};  // nothing to close
            call.response.fail(rc);
            return;
        }
        call.give(std::move(opened));
    });
}

}  // namespace nxserve
