// The service manager.
#include <switch.h>

#include "call.hpp"
#include "nxhost/services.hpp"

using nxhost::Call;
using nxhost::Console;

extern "C" {

// Opens and closes the service manager in the console; an injected failure returns before openSm,
// leaving its state as it was.
Result smInitialize(void) {
    Call call("smInitialize");
    if (Result rc = call.injected()) return call.done(rc);
    Console::get().services().openSm();
    return call.done(0);
}

void smExit(void) {
    Call call("smExit");
    Console::get().services().closeSm();
    call.doneVoid();
}

}  // extern "C"
