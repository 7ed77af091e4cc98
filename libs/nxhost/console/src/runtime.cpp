// The process around a program: start hook, main, exit hook.
#include <switch.h>

#include "nxhost/console.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/program.hpp"

namespace nxhost {

namespace {
// Read both before and after appMain, so changing it during a run would leave the hooks unpaired.
bool g_programHooks = true;
}  // namespace

void setProgramHooks(bool call) { g_programHooks = call; }

int runApplication(int argc, char** argv, int (*appMain)(int, char**)) {
    Kernel& kernel = Kernel::get();
    kernel.attachCurrentThread();
    int status = 0;
    {
        // Ends before the detach below, so the hooks and appMain allocate as the program, but
        // attaching and detaching do not.
        const heap::ProgramThread program;
        if (g_programHooks) __appInit();
        status = appMain(argc, argv);
        if (g_programHooks) __appExit();
    }
    kernel.detachCurrentThread();
    return status;
}

}  // namespace nxhost
