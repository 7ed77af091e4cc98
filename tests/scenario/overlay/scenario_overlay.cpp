// A small overlay on orvo for the headless scenarios: a frame with a list of
// a few items. It prints its lifecycle calls and clicks with the clock's
// time, so that the scenarios can check order and timing. "--resident" as a
// program argument (after --) runs it with LaunchFlags::None instead of
// CloseOnExit.
#include <orvo.hpp>

#include <strings.h>

#include <cstdio>
#include <memory>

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
        auto* frame = new orvo::elm::OverlayFrame("Scenario", "headless test overlay");
        auto* list = new orvo::elm::List();
        list->addItem(new orvo::elm::CategoryHeader("Items"));
        static const char* const Names[] = {"First", "Second", "Third", "Fourth"};
        for (const char* name : Names) {
            auto* item = new orvo::elm::ListItem(name, "value");
            item->setClickListener([name](u64 keys) {
                if ((keys & HidNpadButton_A) == 0) return false;
                say("click ", name);
                return true;
            });
            list->addItem(item);
        }
        frame->setContent(list);
        return frame;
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
