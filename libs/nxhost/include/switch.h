/**
 * @file switch.h
 * @brief The host build's system library: the console's operation names,
 *        types and constants, backed by the simulated console of nxhost.
 *
 * Application and framework code include only this header for platform
 * services, so the same sources build for the console and for the host.
 */
#pragma once

#include "switch/types.h"
#include "switch/result.h"
#include "switch/kernel.h"
#include "switch/sf.h"
#include "switch/sm.h"
#include "switch/fs.h"
#include "switch/ncm.h"
#include "switch/pm.h"
#include "switch/hid.h"
#include "switch/hidsys.h"
#include "switch/pad.h"
#include "switch/vi.h"
#include "switch/display.h"
#include "switch/pl.h"
#include "switch/set.h"
#include "switch/runtime.h"
#include "switch/utf.h"
#include "switch/fatal.h"
