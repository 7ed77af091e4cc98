/*
 * Draws the console's screen into an SDL window. open() makes the window, the renderer and the
 * fixed textures; draw() composes background, layers, hint and marker on an off-screen texture of
 * the console's own size and then scales that into the window in one go. Layer textures are kept
 * by layer id and refilled only when a frame with another serial arrives. Textures depend on the
 * renderer and the renderer on the window, so the destructor takes them down in that order.
 */
#include "velkorhost/window_view.hpp"

#include <switch/vi.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velkorhost {

namespace {

constexpr int CornerMargin = 24;

SDL_Rect sdl(const Rect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

// The size stops at 0 when the two do not meet, so callers can test for it: x from 0 to 10 against
// 8 to 20 gives x 8 and width 2, while against 15 to 20 the difference of -5 becomes 0.
Rect intersect(const Rect& a, const Rect& b) {
    const s32 x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const s32 x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

std::unique_ptr<WindowView> WindowView::open(const std::string& title, double scale, const nxhost::Image& background,
                                             std::string* error) {
    // Owned from the start, so a failed step destroys what has been made so far; the destructor
    // allows for members that are still null. fail() copies SDL's message before that happens.
    std::unique_ptr<WindowView> view(new WindowView());
    auto fail = [&](const char* what) {
        *error = std::string(what) + ": " + SDL_GetError();
        return nullptr;
    };

    const int w = std::max(1, int(std::lround(nxhost::ScreenWidth * scale)));
    const int h = std::max(1, int(std::lround(nxhost::ScreenHeight * scale)));
    view->m_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (view->m_window == nullptr) return fail("cannot open a window");
    // The renderer must be able to draw into textures, because draw() uses m_screen as its target.
    view->m_renderer = SDL_CreateRenderer(view->m_window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (view->m_renderer == nullptr) return fail("cannot draw in the window");

    view->m_screen = SDL_CreateTexture(view->m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET,
                                       int(nxhost::ScreenWidth), int(nxhost::ScreenHeight));
    if (view->m_screen == nullptr) return fail("cannot make the screen's texture");
    SDL_SetTextureBlendMode(view->m_screen, SDL_BLENDMODE_NONE);
    // Sharp pixels at whole scales, smooth ones in between.
    SDL_SetTextureScaleMode(view->m_screen, scale == std::floor(scale) ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);

    view->m_background = view->makeTexture(background);
    if (view->m_background == nullptr) return fail("cannot make the background's texture");
    // The background stands for the game's opaque picture, whatever alpha the file has.
    SDL_SetTextureBlendMode(view->m_background, SDL_BLENDMODE_NONE);
    return view;
}

WindowView::~WindowView() {
    for (auto& [id, layer] : m_layers) SDL_DestroyTexture(layer.texture);
    for (SDL_Texture* t : {m_marker, m_hint, m_background, m_screen}) {
        if (t != nullptr) SDL_DestroyTexture(t);
    }
    if (m_renderer != nullptr) SDL_DestroyRenderer(m_renderer);
    if (m_window != nullptr) SDL_DestroyWindow(m_window);
}

// Returns null for an empty picture as well as on failure, and callers have to allow for that:
// open() gives up, drawCorner() draws nothing. Rows are tightly packed at four bytes a pixel, so
// 100 pixels make a pitch of 400.
SDL_Texture* WindowView::makeTexture(const nxhost::Image& picture) {
    if (picture.width == 0 || picture.height == 0) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, int(picture.width),
                                       int(picture.height));
    if (t == nullptr) return nullptr;
    SDL_UpdateTexture(t, nullptr, picture.rgba.data(), int(picture.width * 4));
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    return t;
}

void WindowView::switchFullScreen() {
    // The flag is made of several bits, one of them shared with SDL's other full screen mode, so
    // the whole mask is compared.
    const bool full = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(m_window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// An empty picture takes the hint away, as makeTexture() then returns null.
void WindowView::setHint(const nxhost::Image& picture) {
    if (m_hint != nullptr) SDL_DestroyTexture(m_hint);
    m_hint = makeTexture(picture);
}

void WindowView::setMarker(const nxhost::Image& picture) {
    if (m_marker != nullptr) SDL_DestroyTexture(m_marker);
    m_marker = makeTexture(picture);
}

// The texture stays owned by m_layers. It is made anew only when the size changes; otherwise just
// its pixels are replaced. The serial is noted last, so a frame whose conversion or texture failed
// is tried again at the next draw. Null means that the layer is left out this time.
SDL_Texture* WindowView::layerTexture(const nxhost::PresentedFrame& frame) {
    LayerTexture& layer = m_layers[frame.layerId];
    if (layer.texture != nullptr && layer.serial == frame.serial) return layer.texture;
    std::optional<nxhost::Image> image = nxhost::frameImage(frame);
    if (!image) return nullptr;
    if (layer.texture == nullptr || layer.width != image->width || layer.height != image->height) {
        if (layer.texture != nullptr) SDL_DestroyTexture(layer.texture);
        layer.texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                          int(image->width), int(image->height));
        if (layer.texture == nullptr) return nullptr;
        SDL_SetTextureBlendMode(layer.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(layer.texture, SDL_ScaleModeNearest);
        layer.width = image->width;
        layer.height = image->height;
    }
    SDL_UpdateTexture(layer.texture, nullptr, image->rgba.data(), int(image->width * 4));
    layer.serial = frame.serial;
    return layer.texture;
}

void WindowView::drawLayers(const nxhost::Display& display) {
    // Lowest Z first, ties by id, as the display composes its screen.
    std::vector<nxhost::LayerInfo> layers = display.layers();
    std::stable_sort(layers.begin(), layers.end(), [](const nxhost::LayerInfo& a, const nxhost::LayerInfo& b) {
        return a.z != b.z ? a.z < b.z : a.id < b.id;
    });
    const Rect screen{0, 0, s32(nxhost::ScreenWidth), s32(nxhost::ScreenHeight)};
    for (const nxhost::LayerInfo& layer : layers) {
        const bool onScreen =
            std::find(layer.stacks.begin(), layer.stacks.end(), u32(ViLayerStack_Default)) != layer.stacks.end();
        std::optional<nxhost::PresentedFrame> frame = display.lastFrame(layer.id);
        if (layer.destroyed || !onScreen || !frame) continue;
        SDL_Texture* texture = layerTexture(*frame);
        if (texture == nullptr) continue;

        const LayerDraw d =
            layerDraw(nxhost::placementOf(layer, frame->width, frame->height), frame->width, frame->height);
        const SDL_Rect clip = sdl(intersect(d.clip, screen));
        // A layer placed wholly outside the screen has nothing left after the cut.
        if (clip.w <= 0 || clip.h <= 0) continue;
        const SDL_Rect target = sdl(d.target);
        SDL_RenderSetClipRect(m_renderer, &clip);
        SDL_RenderCopy(m_renderer, texture, nullptr, &target);
        // The clip is renderer state and would otherwise also cut the hint and the marker drawn
        // later.
        SDL_RenderSetClipRect(m_renderer, nullptr);
    }
}

// Places the picture at its own size against the right edge: one 200 wide starts at ScreenWidth -
// 224.
void WindowView::drawCorner(SDL_Texture* texture, bool top) {
    if (texture == nullptr) return;
    int w = 0, h = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    const SDL_Rect r{int(nxhost::ScreenWidth) - w - CornerMargin,
                     top ? CornerMargin : int(nxhost::ScreenHeight) - h - CornerMargin, w, h};
    SDL_RenderCopy(m_renderer, texture, nullptr, &r);
}

void WindowView::draw(const nxhost::Display& display) {
    /* The screen at its own size. */
    SDL_SetRenderTarget(m_renderer, m_screen);
    // Null rectangles spread the background over the whole target, and with blending off it
    // overwrites the last picture, so no clear is needed here.
    SDL_RenderCopy(m_renderer, m_background, nullptr, nullptr);
    drawLayers(display);
    drawCorner(m_hint, false);
    drawCorner(m_marker, true);

    /* Scaled into the window, bars beside it where the shapes differ. */
    SDL_SetRenderTarget(m_renderer, nullptr);
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    int ow = 0, oh = 0;
    // Asked in pixels, since a high-DPI window can have more of them than its size in window units
    // says.
    SDL_GetRendererOutputSize(m_renderer, &ow, &oh);
    const SDL_Rect target = sdl(screenViewport(ow, oh));
    SDL_RenderCopy(m_renderer, m_screen, nullptr, &target);
    SDL_RenderPresent(m_renderer);
}

// Uses window units, as mouse events do, and not the pixels draw() works in: on a high-DPI screen
// a window 800 units wide may have 1600 pixels.
Rect WindowView::viewport() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return screenViewport(w, h);
}

}  // namespace velkorhost
