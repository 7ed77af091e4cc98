#pragma once

// What the program and the system library share without a header of the library declaring it:
// the configuration the program defines and the library reads at start-up, the hooks around main,
// and the layer id the library defines.

#include <switch.h>

extern "C" {

extern AppletType __nx_applet_type;
extern u32 __nx_fs_num_sessions;
extern u32 __nx_nv_transfermem_size;
/** Flags given to a stray layer when the library creates one. */
extern u32 __nx_vi_stray_layer_flags;

/** The id of the layer that viCreateLayer opens; the program sets it to its managed layer's. */
extern u64 __nx_vi_layer_id;

/* The library calls __appInit before main and __appExit after it. */
void __appInit(void);
void __appExit(void);

}  // extern "C"
