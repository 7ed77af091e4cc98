// The shared-font service (pl): fonts from the configured font files, never from the SD card.
#include <switch.h>

#include <cstdio>

#include "call.hpp"
#include "nxhost/fonts.hpp"
#include "nxhost/results.hpp"
#include "nxhost/services.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::FontService;
using nxhost::format;

namespace {

// Serves shared fonts through the console's FontService, which also owns the service object that
// plInitialize opens and plExit closes. A font request goes through the open check first, then the
// argument checks, and only then to the font lookup.
FontService& fonts() { return Console::get().fonts(); }

bool plOpen() { return fonts().service().isOpen(Console::get().services()); }

}  // namespace

extern "C" {

Result plInitialize(PlServiceType service_type) {
    Call call("plInitialize");
    auto args = [&] { return format("type=%d", int(service_type)); };
    // An injected failure returns before the type check and opens nothing.
    if (Result rc = call.injected()) return call.done(rc, args);
    if (service_type != PlServiceType_User && service_type != PlServiceType_System) {
        return call.done(PLATFORM_RESULT(BadInput), args);
    }
    return call.done(fonts().service().open(Console::get().services(), service_type), args);
}

void plExit(void) {
    Call call("plExit");
    fonts().service().close(Console::get().services());
    call.doneVoid();
}

Result plGetSharedFontByType(PlFontData* font, PlSharedFontType shared_font_type) {
    const u32 type = u32(shared_font_type);
    Call call("plGetSharedFontByType", nxhost::ServiceRef(plOpen), FontService::typeName(type));
    auto args = [&] {
        // The null test is needed because this also runs when a null font is refused. The size is
        // read when the lambda runs, so after a lookup it shows what the lookup left there.
        return format("%s, size=%u", FontService::typeName(type), font != nullptr ? font->size : 0);
    };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (font == nullptr || type >= PlSharedFontType_Total) return call.done(PLATFORM_RESULT(BadInput), args);
    std::string error;
    Result rc = fonts().get(type, font, &error);
    // The caller receives only a result code, so the explanatory text goes to stderr.
    if (R_FAILED(rc)) std::fprintf(stderr, "nxhost: %s\n", error.c_str());
    return call.done(rc, args);
}

}  // extern "C"
