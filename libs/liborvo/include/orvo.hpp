/**
 * @file orvo.hpp
 * @brief The orvo overlay framework: runtime, renderer and element toolkit.
 *
 * Overlays include this one header. The framework's source files, compiled
 * into every program that uses it, hold the process hooks, the platform
 * configuration (source/process_hooks.cpp) and the glyph rasteriser
 * (source/glyph_rasteriser.cpp).
 *
 * Where each part lives, under orvo/:
 *
 *   scope_guard.hpp          ScopeGuard
 *   clock.hpp                SystemClock, the platform clock
 *   mutex_lock.hpp           MutexLock, a platform mutex held for a scope
 *   services.hpp             the service-manager session, the hand-built input and layer-stack
 *                            commands, requestForeground
 *   settings.hpp             the settings file and the key combo: the key table, key names,
 *                            [orvo] key_combo, cfg::launchCombo
 *
 *   gfx/color.hpp            Color, blending by table, Ink (a colour ready for glyph coverage)
 *   gfx/bitmap.hpp           Bounds, Bitmap (block-linear or linear) and the block-linear offset
 *   gfx/painter.hpp          Painter: the clip stack, pixels, rectangles, circles and glyphs on any
 *                            bitmap, by the per-pixel path and the fast one
 *   gfx/display.hpp          Display: cfg geometry, the layer and its framebuffers, frames, vsync
 *   gfx/fonts.hpp            Fonts: the shared fonts, and which one draws a code point
 *   gfx/glyph_cache.hpp      Glyph, GlyphCache: glyphs kept within a bound in bytes
 *   gfx/frame_records.hpp    DrawOp, DrawList, FrameStore, Damage, FrameRecords: a frame's
 *                            operations recorded, each buffer's last frame, the damage between
 *   gfx/renderer.hpp         the Renderer class: its members, declared once; init and exit, its
 *                            frames on its display
 *   gfx/pixels.hpp           opacity and the renderer's pixel operations, by its painter on the
 *                            buffer being drawn
 *   gfx/text.hpp             drawString, measureString, limitStringLength
 *   gfx/redraw.hpp           frames recorded and drawn again only where they changed; the
 *                            reference path and damage tracking switches
 *
 *   elm/element.hpp          Element, FocusDirection, InputMode, TouchEvent, style, the shake
 *   elm/list.hpp             List
 *   elm/list_item.hpp        ListItem
 *   elm/category_header.hpp  CategoryHeader
 *   elm/overlay_frame.hpp    OverlayFrame
 *   elm/custom_drawer.hpp    CustomDrawer
 *
 *   gui.hpp                  Gui, the screen base: its element tree, its focus and the focus
 *                            requests
 *   overlay.hpp              Overlay: the screen stack, the fade, its frames, show, hide and
 *                            close; LaunchFlags and the declaration of orvo::loop, which
 *                            Overlay befriends
 *   input_dispatch.hpp       Overlay::handleInput and its steps: the focused element and its
 *                            parents, the screen, focus moves with key repeat, touch
 *   poller.hpp               the event poller thread and the data it shares with the loop
 *   loop.hpp                 orvo::loop, the main loop
 *
 * Each header includes only those above it in this list: the elements stand on the renderer,
 * the runtime on both.
 */
#pragma once

#include "orvo/scope_guard.hpp"
#include "orvo/clock.hpp"
#include "orvo/mutex_lock.hpp"
#include "orvo/services.hpp"
#include "orvo/settings.hpp"

#include "orvo/gfx/color.hpp"
#include "orvo/gfx/bitmap.hpp"
#include "orvo/gfx/painter.hpp"
#include "orvo/gfx/display.hpp"
#include "orvo/gfx/fonts.hpp"
#include "orvo/gfx/glyph_cache.hpp"
#include "orvo/gfx/frame_records.hpp"
#include "orvo/gfx/renderer.hpp"
#include "orvo/gfx/pixels.hpp"
#include "orvo/gfx/text.hpp"
#include "orvo/gfx/redraw.hpp"

#include "orvo/elm/element.hpp"
#include "orvo/elm/list.hpp"
#include "orvo/elm/list_item.hpp"
#include "orvo/elm/category_header.hpp"
#include "orvo/elm/overlay_frame.hpp"
#include "orvo/elm/custom_drawer.hpp"

#include "orvo/gui.hpp"
#include "orvo/overlay.hpp"
#include "orvo/input_dispatch.hpp"
#include "orvo/poller.hpp"
#include "orvo/loop.hpp"
