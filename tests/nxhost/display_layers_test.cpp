// The display service: displays, layers and what it records about them.
#include <gtest/gtest.h>
#include <switch.h>

#include <functional>
#include <string>
#include <vector>

#include "display_fixture.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/results.hpp"
#include "nxhost/trace.hpp"

namespace {

using displaytest::addToLayerStack;
using displaytest::DisplayTest;

// Checks the display service call by call: what it records about a layer, what it refuses, and how
// it answers when closed or told to fail. Calls go through the vi functions, and the tests compare
// their results and the LayerInfo that display() hands back. A layer is first created as a managed
// layer, which yields an id, and then opened through the global __nx_vi_layer_id, so that global
// decides which layer viCreateLayer takes. The constant is the result expected from calls made
// while the service is not open.
const Result NotInitialized = PLATFORM_RESULT(NotInitialized);

TEST_F(DisplayTest, RecordsTheLayerAsTheRendererSetsItUp) {
    openLayer();
    EXPECT_NE(__nx_vi_layer_id, 0u);
    EXPECT_EQ(m_layer.layer_id, __nx_vi_layer_id);
    EXPECT_TRUE(m_layer.initialized);

    s32 z = 0;
    // The maximum read here is passed on to viSetLayerZ below, so the top of the range must itself
    // be accepted.
    ASSERT_EQ(viGetZOrderCountMax(&m_display, &z), 0u);
    EXPECT_EQ(z, 255);
    ASSERT_EQ(viSetLayerScalingMode(&m_layer, ViScalingMode_FitToLayer), 0u);
    ASSERT_EQ(viSetLayerZ(&m_layer, z), 0u);
    // Deliberately unsorted: the record must list the stacks in the order they were added, as the
    // comparison below needs.
    const u32 stacks[] = {0, 2, 3, 5, 4, 10, 6, 1};
    for (u32 stack : stacks) ASSERT_EQ(addToLayerStack(m_layer, stack), 0u) << stack;
    ASSERT_EQ(viSetLayerSize(&m_layer, 672, 1080), 0u);
    ASSERT_EQ(viSetLayerPosition(&m_layer, 0.0f, 0.0f), 0u);

    std::optional<nxhost::LayerInfo> info = display().layer(m_layer.layer_id);
    ASSERT_TRUE(info);
    // Flags and aruid are both zero, as openLayer creates the layer; the next test covers other
    // values.
    EXPECT_EQ(info->flags, 0u);
    EXPECT_EQ(info->aruid, 0u);
    EXPECT_TRUE(info->open);
    EXPECT_FALSE(info->destroyed);
    EXPECT_EQ(info->scalingMode, u32(ViScalingMode_FitToLayer));
    EXPECT_EQ(info->z, 255);
    EXPECT_EQ(info->stacks, std::vector<u32>(std::begin(stacks), std::end(stacks)));
    EXPECT_TRUE(info->sizeSet);
    EXPECT_EQ(info->width, 672);
    EXPECT_EQ(info->height, 1080);
    EXPECT_EQ(info->x, 0.0f);
    EXPECT_EQ(info->y, 0.0f);

    ASSERT_EQ(viDestroyManagedLayer(&m_layer), 0u);
    EXPECT_FALSE(m_layer.initialized);
    // The record is read again because info is a copy from before the destruction. The global
    // still holds the id, and the record outlives the layer.
    info = display().layer(__nx_vi_layer_id);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->destroyed);
    EXPECT_FALSE(info->open);
    ASSERT_EQ(viCloseDisplay(&m_display), 0u);
    viExit();
}

TEST_F(DisplayTest, KeepsFlagsAndPositionsPerLayer) {
    ASSERT_EQ(openVi(), 0u);
    ASSERT_EQ(viOpenDisplay("Default", &m_display), 0u);
    u64 first = 0, second = 0;
    ASSERT_EQ(viCreateManagedLayer(&m_display, ViLayerFlags_Default, 0x77, &first), 0u);
    ASSERT_EQ(viCreateManagedLayer(&m_display, ViLayerFlags(0), 0, &second), 0u);
    EXPECT_NE(first, second);

    // Selects the second layer for viCreateLayer. The first stays created but unopened, which is
    // what the open flags below tell apart.
    __nx_vi_layer_id = second;
    ASSERT_EQ(viCreateLayer(&m_display, &m_layer), 0u);
    ASSERT_EQ(viSetLayerPosition(&m_layer, 12.5f, -3.0f), 0u);

    std::vector<nxhost::LayerInfo> layers = display().layers();
    ASSERT_EQ(layers.size(), 2u);
    // Records come in the order of creation. The first keeps its own flags and aruid although only
    // the second was opened and moved.
    EXPECT_EQ(layers[0].id, first);
    EXPECT_EQ(layers[0].flags, u32(ViLayerFlags_Default));
    EXPECT_EQ(layers[0].aruid, 0x77u);
    EXPECT_FALSE(layers[0].open);
    EXPECT_EQ(layers[1].id, second);
    EXPECT_TRUE(layers[1].open);
    // Both positions are exact in binary floating point, so comparing for equality is sound.
    EXPECT_EQ(layers[1].x, 12.5f);
    EXPECT_EQ(layers[1].y, -3.0f);
}

TEST_F(DisplayTest, RejectsWhatNoConsoleDisplayHas) {
    openLayer();
    struct Case {
        const char* what;
        std::function<Result()> call;
    };
    // Separate targets for the refused calls, so that m_display and m_layer stay usable for the
    // later cases.
    ViDisplay other{};
    ViLayer second{};
    const Case cases[] = {
        {"unknown display name", [&] { return viOpenDisplay("Sideways", &other); }},
        {"opening the same layer twice", [&] { return viCreateLayer(&m_display, &second); }},
        {"no managed layer id", [&] {
             // This change outlasts the case, as does the one to 9999 in the next. The later cases
             // and checks therefore go by m_layer and not by the global.
             __nx_vi_layer_id = 0;
             return viCreateLayer(&m_display, &second);
         }},
        {"a layer id never created", [&] {
             __nx_vi_layer_id = 9999;
             return viCreateLayer(&m_display, &second);
         }},
        {"Z above the display's range", [&] { return viSetLayerZ(&m_layer, 256); }},
        {"negative Z", [&] { return viSetLayerZ(&m_layer, -1); }},
        {"unknown scaling mode", [&] { return viSetLayerScalingMode(&m_layer, ViScalingMode(3)); }},
        {"negative size", [&] { return viSetLayerSize(&m_layer, -1, 10); }},
        {"unknown layer stack", [&] { return addToLayerStack(m_layer, 7); }},
        {"layer stack of an unknown layer", [&] { return addToLayerStack(ViLayer{12345, 0, true, false}, 0); }},
    };
    for (const Case& c : cases) EXPECT_NE(c.call(), 0u) << c.what;

    // The layer is still as it was, and a destroyed one takes no more commands.
    std::optional<nxhost::LayerInfo> info = display().layer(m_layer.layer_id);
    ASSERT_TRUE(info);
    // Refused calls must leave no trace: stack 7 was not added, and neither 256 nor -1 replaced
    // the Z of 0.
    EXPECT_TRUE(info->stacks.empty());
    EXPECT_EQ(info->z, 0);
    // Copied before the destruction, which clears initialized in m_layer. The copy still looks
    // like a live layer, so the refusal has to come from the display's own record.
    ViLayer destroyed = m_layer;
    ASSERT_EQ(viDestroyManagedLayer(&m_layer), 0u);
    EXPECT_NE(addToLayerStack(destroyed, 0), 0u);
    EXPECT_NE(viSetLayerZ(&destroyed, 1), 0u);
}

TEST_F(DisplayTest, NeedsTheServiceOpen) {
    // Outside a service-manager session the service cannot be had.
    EXPECT_NE(viInitialize(ViServiceType_Manager), 0u);
    EXPECT_EQ(viOpenDisplay("Default", &m_display), NotInitialized);

    openLayer();
    // Only the service closes here. m_layer and m_display keep their contents, so the results
    // below stem from the closed service and not from empty handles.
    viExit();
    EXPECT_EQ(viSetLayerZ(&m_layer, 1), NotInitialized);
    // The null output pointer doesn't matter, because the check for an open service comes first.
    EXPECT_EQ(viGetZOrderCountMax(&m_display, nullptr), NotInitialized);
    EXPECT_EQ(addToLayerStack(m_layer, 0), NotInitialized);
    // Windows and framebuffers need it too, ahead of their own argument checks.
    EXPECT_EQ(nwindowCreateFromLayer(&m_window, &m_layer), NotInitialized);
    EXPECT_EQ(framebufferCreate(&m_fb, &m_window, 448, 720, PIXEL_FORMAT_RGBA_4444, 2), NotInitialized);
    EXPECT_FALSE(m_fb.has_init);
}

TEST_F(DisplayTest, OffersTheManagerInterfaceOnlyToTheManager) {
    ASSERT_EQ(openVi(ViServiceType_System), 0u);
    EXPECT_EQ(display().serviceType(), ViServiceType_System);
    // A System session opens the service but has no manager interface, so its session must read as
    // inactive.
    EXPECT_FALSE(serviceIsActive(viGetSession_IManagerDisplayService()));
    viExit();
    // After viExit the service type is an empty optional.
    EXPECT_FALSE(display().serviceType());

    ASSERT_EQ(openVi(ViServiceType_Manager), 0u);
    EXPECT_TRUE(serviceIsActive(viGetSession_IManagerDisplayService()));
    viExit();
    EXPECT_FALSE(serviceIsActive(viGetSession_IManagerDisplayService()));
}

// Every step of the renderer's set-up can be made to fail; the rest keep working.
TEST_F(DisplayTest, InjectedFailuresReachEveryOperation) {
    // The calls take the fixture as a parameter and capture nothing, so one table serves all cases
    // against whatever state the loop has just set up.
    struct Case {
        const char* op;
        std::function<Result(DisplayTest&)> call;
    };
    const Case cases[] = {
        {"viInitialize", [](DisplayTest& t) { return t.openVi(); }},
        {"viOpenDisplay", [](DisplayTest& t) { return viOpenDisplay("Default", &t.m_display); }},
        {"viGetDisplayVsyncEvent",
         [](DisplayTest& t) {
             Event e{};
             return viGetDisplayVsyncEvent(&t.m_display, &e);
         }},
        {"viGetZOrderCountMax",
         [](DisplayTest& t) {
             s32 z = 0;
             return viGetZOrderCountMax(&t.m_display, &z);
         }},
        {"viCreateManagedLayer",
         [](DisplayTest& t) {
             u64 id = 0;
             return viCreateManagedLayer(&t.m_display, ViLayerFlags(0), 0, &id);
         }},
        {"viCreateLayer",
         [](DisplayTest& t) {
             ViLayer layer{};
             return viCreateLayer(&t.m_display, &layer);
         }},
        {"viSetLayerScalingMode", [](DisplayTest& t) { return viSetLayerScalingMode(&t.m_layer, ViScalingMode_None); }},
        {"viSetLayerZ", [](DisplayTest& t) { return viSetLayerZ(&t.m_layer, 3); }},
        {"viSetLayerSize", [](DisplayTest& t) { return viSetLayerSize(&t.m_layer, 1, 1); }},
        {"viSetLayerPosition", [](DisplayTest& t) { return viSetLayerPosition(&t.m_layer, 1, 1); }},
        {"serviceDispatchImpl", [](DisplayTest& t) { return addToLayerStack(t.m_layer, 0); }},
        {"nwindowCreateFromLayer", [](DisplayTest& t) { return nwindowCreateFromLayer(&t.m_window, &t.m_layer); }},
        {"framebufferCreate",
         [](DisplayTest& t) {
             // The window is connected on the first call only. A layer takes just one window, so
             // connecting again on the repeat would fail for a reason of its own.
             if (!t.m_window.is_connected) {
                 if (Result rc = nwindowCreateFromLayer(&t.m_window, &t.m_layer)) return rc;
             }
             return framebufferCreate(&t.m_fb, &t.m_window, 448, 720, PIXEL_FORMAT_RGBA_4444, 2);
         }},
        {"viDestroyManagedLayer", [](DisplayTest& t) { return viDestroyManagedLayer(&t.m_layer); }},
        {"viCloseDisplay", [](DisplayTest& t) { return viCloseDisplay(&t.m_display); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // A fresh console per case keeps an earlier case's rule, layers and closed displays out of
        // this one.
        boot(nxhost::ConsoleConfig{});
        // The framebufferCreate case looks at is_connected, so a window left from an earlier case
        // would make it skip a connection it needs.
        m_window = NWindow{};
        // The layer and display exist before the rule is armed.
        openLayer();
        nxhost::Console::get().faults().add(nxhost::FaultRule{c.op, "", 1, false, nxhost::InjectedFailure});
        // The exact value tells an injected failure from an ordinary refusal. For viCreateLayer it
        // also shows that the rule is consulted before the check that the layer is already open.
        EXPECT_EQ(c.call(*this), nxhost::InjectedFailure);
        // Only the first call fails (a layer opens only once).
        if (std::string(c.op) != "viCreateLayer") {
            // The repeat works only if the failed call changed nothing: a layer or display whose
            // destruction or closing failed must still be there to destroy or close.
            EXPECT_EQ(c.call(*this), 0u);
        }
    }
}

TEST_F(DisplayTest, TracesEachCallWithItsArguments) {
    // Switched on before openLayer, so that the set-up calls are captured too; the search for
    // viCreateManagedLayer at the end relies on it.
    nxhost::Console::get().trace().setCapture(true);
    openLayer();
    ASSERT_EQ(viSetLayerSize(&m_layer, 672, 1080), 0u);
    // Read straight after viSetLayerSize, since the checks below expect that call to be the last
    // record.
    std::vector<nxhost::TraceRecord> records = nxhost::Console::get().trace().records();
    ASSERT_FALSE(records.empty());
    const nxhost::TraceRecord& last = records.back();
    EXPECT_EQ(last.op, "viSetLayerSize");
    EXPECT_NE(last.args.find("672x1080"), std::string::npos) << last.args;
    EXPECT_EQ(last.result, 0u);
    std::vector<std::string> ops = nxhost::Console::get().trace().ops();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "viCreateManagedLayer"), ops.end());
}

}  // namespace
