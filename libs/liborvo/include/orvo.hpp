/**
 * @file orvo.hpp
 * @brief The orvo overlay framework: runtime, renderer and element toolkit.
 *
 * Overlays include this one header. The source file source/orvo_impl.cpp,
 * compiled into every program that uses the framework, holds the process
 * hooks and the platform configuration.
 */
#pragma once

#include "orvo/hlp.hpp"
