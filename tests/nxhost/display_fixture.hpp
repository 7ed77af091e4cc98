#pragma once

// A fresh console with the display service open, and the overlay's layer set
// up the way the renderer does it.
#include <gtest/gtest.h>
#include <switch.h>

#include <cstring>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/program.hpp"

namespace displaytest {

inline Result addToLayerStack(const ViLayer& layer, u32 stack) {
    struct {
        u32 stack;
        u32 pad;
        u64 layerId;
    } in{stack, 0, layer.layer_id};
    return serviceDispatchImpl(viGetSession_IManagerDisplayService(), 6000, &in, sizeof in, nullptr, 0,
                               SfDispatchParams{});
}

class DisplayTest : public ::testing::Test {
public:
    void SetUp() override { boot(nxhost::ConsoleConfig{}); }

    void boot(const nxhost::ConsoleConfig& config) {
        nxhost::Console::boot(config);
        __nx_vi_layer_id = 0;
    }

    nxhost::Display& display() { return nxhost::Console::get().display(); }

    /** viInitialize inside a service-manager session, as the renderer does. */
    Result openVi(ViServiceType type = ViServiceType_Manager) {
        smInitialize();
        Result rc = viInitialize(type);
        smExit();
        return rc;
    }

    /** Display, managed layer and opened layer; fails the test on any error. */
    void openLayer() {
        ASSERT_EQ(openVi(), 0u);
        ASSERT_EQ(viOpenDisplay("Default", &m_display), 0u);
        ASSERT_EQ(viCreateManagedLayer(&m_display, ViLayerFlags(0), 0, &__nx_vi_layer_id), 0u);
        ASSERT_EQ(viCreateLayer(&m_display, &m_layer), 0u);
    }

    /** Window and a pair of 448 x 720 RGBA 4444 framebuffers on the opened layer. */
    void openFramebuffer() {
        openLayer();
        ASSERT_EQ(addToLayerStack(m_layer, ViLayerStack_Default), 0u);
        ASSERT_EQ(nwindowCreateFromLayer(&m_window, &m_layer), 0u);
        ASSERT_EQ(framebufferCreate(&m_fb, &m_window, 448, 720, PIXEL_FORMAT_RGBA_4444, 2), 0u);
    }

    ViDisplay m_display{};
    ViLayer m_layer{};
    NWindow m_window{};
    Framebuffer m_fb{};
};

}  // namespace displaytest
