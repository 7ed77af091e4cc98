// The input system service ("hid:sys"): the system buttons' events.
#include <switch.h>

#include "call.hpp"
#include "nxhost/input.hpp"
#include "nxhost/results.hpp"
#include "nxhost/service_ids.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::format;
using nxhost::SystemButton;

namespace {

// Opens and closes the hid:sys session and hands out an event for a system button. The three
// acquire functions differ only in the button they name; their shared helper looks for a failure
// first, then checks the output pointer, and only then asks the console's input device for a
// handle. The session getter returns a Service whose handle is the service id itself, which
// serviceDispatchImpl turns back into that id.
constexpr const char* HidSysName = "hid:sys";
constexpr nxhost::ServiceRef HidSys(HidSysName);

Result acquire(const char* op, SystemButton button, Event* out_event, bool autoclear) {
    Call call(op, HidSys);
    // Held by reference in the log lambda, so a failed call logs the invalid handle and a
    // successful one the handle acquired below.
    Handle h = INVALID_HANDLE;
    auto args = [&] { return format("autoclear=%d -> event=%u", int(autoclear), h); };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (out_event == nullptr) return call.done(PLATFORM_RESULT(BadInput), args);
    h = Console::get().input().acquireEvent(button, autoclear);
    // The service hands out the readable end only; the console's button signals it.
    *out_event = Event{h, INVALID_HANDLE, autoclear};
    return call.done(0, args);
}

}  // namespace

extern "C" {

Result hidsysInitialize(void) { return nxhost::openServiceCall("hidsysInitialize", HidSysName); }
void hidsysExit(void) { nxhost::closeServiceCall("hidsysExit", HidSysName); }

Service* hidsysGetServiceSession(void) {
    // One per thread: callers on different threads never write the same object.
    thread_local Service session;
    Call call("hidsysGetServiceSession");
    const bool open = Console::get().services().isOpen(HidSysName);
    // Rebuilt on each call, so a pointer kept from an earlier call on the same thread sees its
    // contents change as well.
    session = Service{};
    session.session = open ? Handle(nxhost::ServiceId::HidSys) : INVALID_HANDLE;
    call.doneVoid([&] { return format("-> session=%u", session.session); });
    return &session;
}

Result hidsysAcquireHomeButtonEventHandle(Event* out_event, bool autoclear) {
    return acquire("hidsysAcquireHomeButtonEventHandle", SystemButton::Home, out_event, autoclear);
}

Result hidsysAcquireSleepButtonEventHandle(Event* out_event, bool autoclear) {
    return acquire("hidsysAcquireSleepButtonEventHandle", SystemButton::Sleep, out_event, autoclear);
}

Result hidsysAcquireCaptureButtonEventHandle(Event* out_event, bool autoclear) {
    return acquire("hidsysAcquireCaptureButtonEventHandle", SystemButton::Capture, out_event, autoclear);
}

}  // extern "C"
