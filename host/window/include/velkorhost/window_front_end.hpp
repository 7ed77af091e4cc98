#pragma once

#include <SDL.h>
#include <switch/types.h>

#include <map>
#include <optional>
#include <string>

#include "nxhost/console.hpp"
#include "nxhost/screenshot.hpp"
#include "velkorhost/loop_waker.hpp"
#include "velkorhost/options.hpp"
#include "velkorhost/program_thread.hpp"
#include "velkorhost/window_closer.hpp"
#include "velkorhost/window_input.hpp"
#include "velkorhost/window_view.hpp"

namespace velkorhost {

/**
 * What the window does between its events and the console: keys, mouse and
 * controllers to the input device, F12's screenshots, the input marker, and
 * the program's end when the window closes. Runs on the window's thread.
 */
class WindowFrontEnd {
public:
    WindowFrontEnd(const HostOptions& options, const char* name, nxhost::Console& console, WindowView& view,
                   std::optional<nxhost::Image> background, u64 combo)
        : m_options(options),
          m_name(name),
          m_console(console),
          m_view(view),
          m_background(std::move(background)),
          m_combo(combo),
          m_input(console.input()) {
        // Releases go with the console's samples: this thread may run late on a loaded machine
        // (a slow draw, a busy X server), and a key it is slow to let go of would repeat.
        console.input().setBeforeSample([this] { updateInput(); });
    }

    ~WindowFrontEnd() {
        m_console.input().setBeforeSample({});
        for (auto& [id, pad] : m_pads) SDL_GameControllerClose(pad);
    }
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    /** Runs until the program has ended. */
    void run(ProgramThread& program, LoopWaker& waker);

private:
    void handle(const SDL_Event& e, u64 now);
    void key(const SDL_KeyboardEvent& e, u64 now);
    void mouse(const SDL_Event& e, u64 now);
    void controller(const SDL_Event& e, u64 now);
    void screenshot();
    /** Ends the program through its own exit, as closing the window does. */
    void quit(u64 now);
    bool overlayHasInput() const;
    /** Hands the input the frames presented, and carries out the releases that are due. */
    void updateInput();
    void updateMarker();
    void close(u64 now);

    const HostOptions& m_options;
    const char* m_name;
    nxhost::Console& m_console;
    WindowView& m_view;
    std::optional<nxhost::Image> m_background;
    u64 m_combo;
    WindowInput m_input;
    WindowCloser m_closer;
    std::map<SDL_JoystickID, SDL_GameController*> m_pads;
    bool m_mouseDown = false;
    bool m_dirty = true;
    std::optional<bool> m_markerPermitted;
    unsigned m_nextShot = 1;
};

}  // namespace velkorhost
