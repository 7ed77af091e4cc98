// The system version the program's system library holds, as the loader or the program set it.
#include <switch.h>

#include "nxhost/console.hpp"

extern "C" {

u32 hosversionGet(void) { return nxhost::Console::get().libraryVersion(); }

void hosversionSet(u32 version) { nxhost::Console::get().setLibraryVersion(version); }

bool hosversionAtLeast(u8 major, u8 minor, u8 micro) {
    return hosversionGet() >= MAKEHOSVERSION(major, minor, micro);
}

}  // extern "C"
