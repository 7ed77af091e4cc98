// An overlay for the long redraw sessions, drawing every kind of thing the toolkit draws and
// changing it every way a frame changes: a long list in sections, a legend drawn by a callable
// with shapes and single pixels and a bar that grows every frame, names too long for their rows,
// counters that change every 20th frame, switches that A turns, and X pushing a second screen that
// draws more single pixels than a frame's record holds; B takes it away. It prints its screen
// changes and clicks, so that the tests see the session did what it says.
#include <orvo.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "velkorhost/host_main.hpp"

namespace {

using orvo::Color;
using orvo::gfx::Renderer;

u32 g_frames = 0;

/** A legend: a line of text, a rectangle and a disc, a few pixels, and a bar as long as the frame count says. */
orvo::elm::CustomDrawer* legend(const char* text) {
    return new orvo::elm::CustomDrawer([text](Renderer* r, s32 x, s32 y, s32 w, s32) {
        r->drawString(text, false, x + 5, y + 20, 15, Renderer::a(orvo::style::color::ColorDescription));
        r->drawRect(x + w - 60, y + 8, 20, 14, Renderer::a(Color(0x3, 0x9, 0xF, 0x9)));
        r->drawCircle(x + w - 20, y + 15, 6, true, Renderer::a(Color(0xF, 0x8, 0x0, 0xB)));
        for (s32 i = 0; i < 6; i++) {
            r->setPixel(x + 5 + 2 * i, y + 30, Renderer::a(Color(0xF, 0xF, 0x0, 0xF)));
            r->setPixelBlendDst(x + 6 + 2 * i, y + 31, Renderer::a(Color(0x0, 0xF, 0xF, 0x7)));
        }
        r->drawRect(x + 5, y + 34, s32(g_frames % 200), 3, Renderer::a(orvo::style::color::ColorHighlight));
    });
}

class DetailsGui : public orvo::Gui {
public:
    DetailsGui() { std::printf("session: details shown at frame %u\n", g_frames); }
    ~DetailsGui() override { std::printf("session: details gone at frame %u\n", g_frames); }

    void update() override { g_frames++; }

    orvo::elm::Element* createUI() override {
        auto* frame = new orvo::elm::OverlayFrame("Details", "a screen pushed over the list");
        auto* list = new orvo::elm::List();
        list->addItem(new orvo::elm::CategoryHeader("Pattern"));
        // More single pixels than a frame's record holds: this screen is drawn as the calls come.
        list->addItem(new orvo::elm::CustomDrawer([](Renderer* r, s32 x, s32 y, s32, s32) {
                          for (s32 j = 0; j < 30; j++)
                              for (s32 i = 0; i < 40; i++)
                                  r->setPixelBlendDst(x + 10 + i, y + 5 + j,
                                                      Color(u8(i), u8(j), u8(i + j + g_frames), u8(3 + (i ^ j) % 12)));
                      }),
                      40);
        for (const char* name : {"Alpha", "Beta", "Gamma"}) list->addItem(new orvo::elm::ListItem(name, "detail"));
        frame->setContent(list);
        return frame;
    }
};

class SessionGui : public orvo::Gui {
public:
    orvo::elm::Element* createUI() override {
        auto* frame = new orvo::elm::OverlayFrame("Session", "every way a frame changes");
        auto* list = new orvo::elm::List();

        list->addItem(new orvo::elm::CategoryHeader("Counters"));
        list->addItem(legend("\xEE\x80\x96  They count every 20th frame."), 40);
        for (int i = 0; i < 10; i++) {
            auto* item = new orvo::elm::ListItem("Counter " + std::to_string(i), "0");
            m_counters.push_back(item);
            list->addItem(item);
        }

        list->addItem(new orvo::elm::CategoryHeader("Switches  |  \xEE\x83\xA0  Turn", true));
        for (int i = 0; i < 10; i++) {
            auto* item = new orvo::elm::ListItem("Switch " + std::to_string(i), "Off");
            item->setClickListener([item](u64 keys) {
                if ((keys & HidNpadButton_A) == 0) return false;
                const bool on = item->getValue() == "Off";
                item->setValue(on ? "On" : "Off", !on);
                std::printf("session: %s %s at frame %u\n", item->getText().c_str(), on ? "on" : "off", g_frames);
                return true;
            });
            list->addItem(item);
        }

        list->addItem(new orvo::elm::CategoryHeader("Long names", true));
        for (const char* name : {"A name far too long for the row it stands in", "Another name that will not fit at all",
                                 "Short", "One more name much longer than its row"}) {
            list->addItem(new orvo::elm::ListItem(name, "value"));
        }
        frame->setContent(list);
        return frame;
    }

    void update() override {
        if (++g_frames % 20 != 0) return;
        for (size_t i = 0; i < m_counters.size(); i++) {
            if ((g_frames / 20) % (i + 1) == 0) m_counters[i]->setValue(std::to_string(g_frames / 20));
        }
    }

    bool handleInput(u64 keysDown, u64, const HidTouchState&, HidAnalogStickState, HidAnalogStickState) override {
        if ((keysDown & HidNpadButton_X) == 0) return false;
        orvo::Overlay::get()->changeTo(std::make_unique<DetailsGui>());
        return true;
    }

private:
    std::vector<orvo::elm::ListItem*> m_counters;
};

class SessionOverlay : public orvo::Overlay {
public:
    std::unique_ptr<orvo::Gui> loadInitialGui() override { return std::make_unique<SessionGui>(); }
};

int sessionMain(int argc, char** argv) { return orvo::loop<SessionOverlay>(argc, argv); }

}  // namespace

int main(int argc, char** argv) { return velkorhost::hostMain(argc, argv, &sessionMain, "session_overlay"); }
