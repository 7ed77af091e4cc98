// What every program on the framework defines once: the platform
// configuration and the process hooks.
#include <orvo.hpp>

namespace {

/**
 * The system library's own start hook, which this one replaces, records the system version when
 * the loader has not passed it; the fonts' service type and the library's process-manager commands
 * depend on it. A failure leaves it unknown, as the library would.
 */
void recordSystemVersion() {
    if (hosversionGet() != 0) return;
    if (R_FAILED(setsysInitialize())) return;
    SetSysFirmwareVersion firmware;
    if (R_SUCCEEDED(setsysGetFirmwareVersion(&firmware)))
        hosversionSet(MAKEHOSVERSION(firmware.major, firmware.minor, firmware.micro));
    setsysExit();
}

}  // namespace

extern "C" {

AppletType __nx_applet_type = AppletType_None;
u32 __nx_fs_num_sessions = 1;
u32 __nx_nv_transfermem_size = 0x40000;
u32 __nx_vi_stray_layer_flags = 0;

void __appInit(void) {
    orvo::hlp::doWithSmSession([] {
        recordSystemVersion();

        Result rc = fsInitialize();
        if (R_FAILED(rc)) fatalThrow(rc);

        rc = hidInitialize();
        if (R_FAILED(rc)) fatalThrow(rc);

        // The shared fonts moved to the user interface in 16.0.0.
        rc = plInitialize(hosversionAtLeast(16, 0, 0) ? PlServiceType_User : PlServiceType_System);
        if (R_FAILED(rc)) fatalThrow(rc);

        rc = pmdmntInitialize();
        if (R_FAILED(rc)) fatalThrow(rc);

        rc = hidsysInitialize();
        if (R_FAILED(rc)) fatalThrow(rc);

        rc = setsysInitialize();
        if (R_FAILED(rc)) fatalThrow(rc);
    });
}

void __appExit(void) {
    fsExit();
    hidExit();
    plExit();
    pmdmntExit();
    hidsysExit();
    setsysExit();
}

}  // extern "C"
