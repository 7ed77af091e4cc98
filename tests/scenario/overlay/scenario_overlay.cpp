// A small overlay on orvo for the headless scenarios: a frame with a list of
// a few items. It prints its lifecycle calls and clicks with the clock's
// time, so that the scenarios can check order and timing. "--resident" as a
// program argument (after --) runs it with LaunchFlags::None instead of
// CloseOnExit.
#include <orvo.hpp>

#include <strings.h>

#include <cstdio>
#include <memory>
#include <string>

#include "item_list.hpp"
#include "velkorhost/host_main.hpp"

namespace {

void say(const char* what, const char* detail = "") {
    const u64 ms = armTicksToNs(armGetSystemTick()) / 1'000'000;
    std::printf("overlay: %s%s at %llu ms\n", what, detail, static_cast<unsigned long long>(ms));
}

class ScenarioGui : public orvo::Gui {
public:
    ~ScenarioGui() override { say("screen destroyed"); }

    orvo::elm::Element* createUI() override {
        return testsupport::makeItemListFrame(
            {"Scenario", "headless test overlay", "Items", {"First", "Second", "Third", "Fourth"}, "value"},
            [](const std::string& name) { say("click ", name.c_str()); });
    }
};

class ScenarioOverlay : public orvo::Overlay {
public:
    ~ScenarioOverlay() override { say("overlay destroyed"); }

    void initServices() override { say("initServices"); }
    void exitServices() override { say("exitServices"); }
    void onShow() override { say("onShow"); }
    void onHide() override { say("onHide"); }

    std::unique_ptr<orvo::Gui> loadInitialGui() override { return std::make_unique<ScenarioGui>(); }
};

int scenarioMain(int argc, char** argv) {
    bool resident = false;
    for (int i = 1; i < argc; i++) resident |= strcasecmp(argv[i], "--resident") == 0;
    const int status = resident ? orvo::loop<ScenarioOverlay, orvo::impl::LaunchFlags::None>(argc, argv)
                                : orvo::loop<ScenarioOverlay>(argc, argv);
    say("loop returned");
    return status;
}

}  // namespace

int main(int argc, char** argv) { return velkorhost::hostMain(argc, argv, &scenarioMain, "scenario_overlay"); }
