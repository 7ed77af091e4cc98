/**
 * @file orvo.hpp
 * @brief The orvo overlay framework: runtime, renderer and element toolkit.
 *
 * Overlays include this one header. The framework's source files, compiled
 * into every program that uses it, hold the process hooks, the platform
 * configuration and the glyph rasteriser.
 */
#pragma once

#include "orvo/hlp.hpp"
#include "orvo/gfx.hpp"
#include "orvo/elm.hpp"
#include "orvo/runtime.hpp"
