#include "velkorhost/window.hpp"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <orvo.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/screenshot.hpp"
#include "velkorhost/card_combo.hpp"
#include "velkorhost/frames_presented.hpp"
#include "velkorhost/loop_waker.hpp"
#include "velkorhost/missing_card.hpp"
#include "velkorhost/options.hpp"
#include "velkorhost/program_thread.hpp"
#include "velkorhost/running_programs.hpp"
#include "velkorhost/text_picture.hpp"
#include "velkorhost/window_front_end.hpp"
#include "velkorhost/window_geometry.hpp"
#include "velkorhost/window_view.hpp"

// Sanitized builds: what the desktop's libraries do on their own is not ours
// to report. The session bus library that SDL opens leaves a buffer behind at
// exit; the GL drivers' worker threads synchronise in ways the race detector
// does not see.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char* __tsan_default_suppressions() { return "race:_dri.so\nrace:libLLVM\n"; }

namespace velkorhost {

namespace {

std::vector<std::string> hintLines(const char* name) {
    return {
        "Space: key combo (opens and closes the overlay)   Arrows: d-pad   A, Enter: A   B, Backspace: B",
        "Mouse: touch screen   Wheel: scrolls the list   Home: HOME   End: POWER",
        "F11: full screen   F12: screenshot   Esc, Ctrl+Q: quit   " + std::string(name) + " --help: every key",
    };
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

/**
 * Initialises SDL's video; why there is no display to open a window on, if
 * there is none. SDL would otherwise fall back to drivers that show nothing,
 * unless the user asks for one by name.
 */
std::optional<std::string> noDisplay() {
    const bool driverChosen = isSet("SDL_VIDEODRIVER");
#ifdef __linux__
    if (!driverChosen && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        return std::string("neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    // Only the display the environment names: no other driver's complaints when it cannot be reached.
    if (!driverChosen && !isSet("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (!driverChosen && !isSet("DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
#endif
    SDL_SetMainReady();
    // Controllers report their buttons by position, whatever is printed on them.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::string(SDL_GetError());
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (!driverChosen && (driver == "offscreen" || driver == "dummy" || driver == "evdev")) {
        SDL_Quit();
        return "only SDL's " + driver + " video driver, which shows nothing, is available";
    }
    return std::nullopt;
}

void printEnd(const char* name, nxhost::Console& c, int status) {
    std::printf("%s: %" PRIu64 " frames presented in %.3f s on the real clock\n", name, framesPresented(c.display()),
                double(nxhost::Kernel::get().nowNs()) / 1e9);
    std::printf("%s: the program ended with status %d\n", name, status);
    std::printf("%s: programs running: %s\n", name, formatRunningPrograms(c.processes().running()).c_str());
    std::fflush(stdout);
}

}  // namespace

int runWindow(const HostOptions& options, ProgramMain programMain, const char* name) {
    /* A display first: without one nothing else matters. */
    if (auto reason = noDisplay()) {
        std::fprintf(stderr, "%s: no display to open a window on (%s); run without one with --headless --script FILE\n",
                     name, reason->c_str());
        return NoWindowStatus;
    }
    sayIfNoCard(options, name);
    // Without controller support the keyboard and the mouse still work.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

    /* The picture standing for the game. */
    std::optional<nxhost::Image> background;
    if (!options.background.empty()) {
        std::string error;
        background = nxhost::readPng(options.background, &error);
        if (!background || background->width == 0 || background->height == 0) {
            std::fprintf(stderr, "%s: --background %s: %s; showing the neutral picture instead\n", name,
                         options.background.c_str(), error.empty() ? "an empty picture" : error.c_str());
            background.reset();
        }
    }

    /* The console on the real clock; the combo as the card sets it, read before the program runs. */
    nxhost::Kernel::get().reset(nxhost::ClockMode::Real);
    nxhost::Console& console = nxhost::Console::boot(options.console);
    const u64 combo = comboOnCard(console.sd(), orvo::cfg::launchCombo, name);

    SDL_Rect desktop{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) desktop = SDL_Rect{0, 0, 0, 0};
    const double scale = windowScale(options.scale, desktop.w, desktop.h);
    const std::string title =
        std::string(name) + " - Space: key combo, F12: screenshot, Esc: quit, " + name + " --help: every key";
    std::string error;
    std::unique_ptr<WindowView> view =
        WindowView::open(title, scale, background ? *background : nxhost::defaultBackground(), &error);
    if (!view) {
        std::fprintf(stderr, "%s: %s; run without a window with --headless --script FILE\n", name, error.c_str());
        SDL_Quit();
        return NoWindowStatus;
    }
    if (auto hint = textPicture(console.config().fonts.standard, hintLines(name), TextStyle{})) view->setHint(*hint);

    /* The program on its own thread; presents and its end wake the loop. */
    int status = 0;
    {
        LoopWaker waker;
        console.display().setPresentCallback([&waker](const nxhost::PresentedFrame&) { waker.wake(); });
        WindowFrontEnd frontEnd(options, name, console, *view, std::move(background), combo);
        ProgramThread program;
        program.start(programMain, options.programArgs, [&waker] { waker.wake(); });
        frontEnd.run(program, waker);
        program.join();
        console.display().setPresentCallback({});
        status = program.status();
    }
    // The window goes; SDL's video stays up until the process ends, which it
    // does right after: shutting it down would unload the window system's
    // libraries, whose leftovers sanitized builds then report as leaks.
    view.reset();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    printEnd(name, console, status);
    return status;
}

}  // namespace velkorhost
