/*
 * Declares the calls that open the input system service and fetch an event for a button into the
 * caller's Event, where autoclear picks whether a consumed wait resets it.
 */
#pragma once

#include "types.h"
#include "kernel.h"
#include "sf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The input system service ("hid:sys"). */
Result hidsysInitialize(void);
void hidsysExit(void);
Service* hidsysGetServiceSession(void);

Result hidsysAcquireHomeButtonEventHandle(Event* out_event, bool autoclear);
Result hidsysAcquireSleepButtonEventHandle(Event* out_event, bool autoclear);
Result hidsysAcquireCaptureButtonEventHandle(Event* out_event, bool autoclear);

#ifdef __cplusplus
}
#endif
