#pragma once

#include <SDL.h>
#include <switch/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "nxhost/display.hpp"
#include "nxhost/screenshot.hpp"
#include "velkorhost/window_geometry.hpp"

namespace velkorhost {

/**
 * The desktop window and what it shows: the console's 1920 x 1080 screen,
 * composed on a texture of that size (the background, then every layer on
 * the default layer stack at its geometry and with its alpha, scaled by
 * nearest pixel as the display composes it), then scaled to the window.
 * Beside the panel, outside what a screenshot shows: a line of hints and a
 * marker. Runs on the thread that opened it.
 */
class WindowView {
public:
    /** Opens the window at @p scale of the screen; nothing, with @p error set, when it cannot. */
    static std::unique_ptr<WindowView> open(const std::string& title, double scale, const nxhost::Image& background,
                                            std::string* error);
    ~WindowView();
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    /** The picture in the bottom right corner of the screen. */
    void setHint(const nxhost::Image& picture);
    /** The picture in the top right corner; replaced on each call. */
    void setMarker(const nxhost::Image& picture);

    /** Full screen on the desktop's display, or back to the window's size. */
    void switchFullScreen();

    /** Draws the screen as @p display shows it now and presents the window. */
    void draw(const nxhost::Display& display);

    /** Where the screen shows, in window coordinates (those of mouse events). */
    Rect viewport() const;

private:
    WindowView() = default;

    struct LayerTexture {
        SDL_Texture* texture = nullptr;
        u32 width = 0;
        u32 height = 0;
        u64 serial = 0;
    };

    SDL_Texture* makeTexture(const nxhost::Image& picture);
    SDL_Texture* layerTexture(const nxhost::PresentedFrame& frame);
    void drawLayers(const nxhost::Display& display);
    void drawCorner(SDL_Texture* texture, bool top);

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_screen = nullptr;  // render target, 1920 x 1080
    SDL_Texture* m_background = nullptr;
    SDL_Texture* m_hint = nullptr;
    SDL_Texture* m_marker = nullptr;
    std::map<u64, LayerTexture> m_layers;
};

}  // namespace velkorhost
