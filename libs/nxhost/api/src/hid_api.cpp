// The input service ("hid"): its session and the touch screen.
#include <switch.h>

#include "call.hpp"
#include "nxhost/input.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::format;

namespace {
constexpr const char* HidName = "hid";
constexpr nxhost::ServiceRef Hid(HidName);
}

extern "C" {

Result hidInitialize(void) { return nxhost::openServiceCall("hidInitialize", HidName); }
void hidExit(void) { nxhost::closeServiceCall("hidExit", HidName); }

void hidInitializeTouchScreen(void) {
    Call call("hidInitializeTouchScreen");
    Console::get().input().initializeTouchScreen();
    call.doneVoid();
}

size_t hidGetTouchScreenStates(HidTouchScreenState* states, size_t count) {
    Call call("hidGetTouchScreenStates", Hid);
    nxhost::InputDevice& input = Console::get().input();
    size_t written = 0;
    // An injected failure reads as no state, which is what a caller sees when sampling fails.
    if (call.failure() == 0 && states != nullptr && count > 0 &&
        input.touchScreenInitialized()) {
        states[0] = input.sampleTouchScreen();
        written = 1;
    }
    call.doneVoid([&] {
        if (written == 0) return format("max=%zu -> 0", count);
        const HidTouchScreenState& s = states[0];
        std::string out = format("max=%zu -> 1: sampling=%lu, count=%d", count, s.sampling_number, s.count);
        for (s32 i = 0; i < s.count; i++) out += format(", (%u, %u)", s.touches[i].x, s.touches[i].y);
        return out;
    });
    return written;
}

}  // extern "C"
