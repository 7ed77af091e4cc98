#pragma once

#include <switch/display.h>
#include <switch/types.h>
#include <switch/vi.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/typed_service.hpp"

namespace nxhost {

/**
 * What the display service knows about one layer. Records stay after the layer is destroyed,
 * those of the latest Display::MaxDestroyedLayers destroyed layers.
 */
struct LayerInfo {
    u64 id = 0;
    u64 displayId = 0;
    u32 flags = 0;
    u64 aruid = 0;
    bool open = false;       ///< opened with viCreateLayer and not closed since
    bool destroyed = false;  ///< viDestroyManagedLayer has run
    bool sizeSet = false;    ///< until viSetLayerSize the layer takes its buffer's size
    s32 width = 0;
    s32 height = 0;
    float x = 0;
    float y = 0;
    s32 z = 0;
    u32 scalingMode = ViScalingMode_Default;
    std::vector<u32> stacks;  ///< every add-to-layer-stack, in order
    u64 presents = 0;         ///< frames presented on the layer so far
};

/**
 * A presented buffer as it was queued. The bytes are the framebuffer's own, shared rather than
 * copied: the program draws into that buffer again only on a copy while any frame still shows it.
 */
struct PresentedFrame {
    u64 layerId = 0;
    u32 width = 0;   ///< visible pixels
    u32 height = 0;
    u32 format = 0;  ///< a PIXEL_FORMAT_ value
    u32 stride = 0;  ///< bytes per row of the block-linear layout
    u64 serial = 0;  ///< the layer's present count with this frame (1 for the first)
    std::shared_ptr<const std::vector<u8>> pixels;
};

/** Sizes of a block-linear buffer, as framebufferCreate reports them. */
struct BufferLayout {
    u32 stride = 0;
    u32 widthAligned = 0;
    u32 heightAligned = 0;
    u32 size = 0;
};

/**
 * The display service: displays, layers, windows, framebuffers and the
 * vertical sync. Thread-safe: presents come from the program's thread while
 * a front end reads frames from another.
 */
class Display {
public:
    explicit Display(const ConsoleConfig& config);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    /* The service, opened as vi:u, vi:s or vi:m. */
    TypedService<ViServiceType>& service() { return m_service; }
    /** The type it was opened as; nothing while it is closed. */
    std::optional<ViServiceType> serviceType() const { return m_service.type(); }
    static const char* serviceName(ViServiceType type);

    /* Displays. */
    Result openDisplay(std::string_view name, u64* displayId);
    Result closeDisplay(u64 displayId);
    /** The display's vertical-sync event (auto-clearing, signalled at 60 Hz), made on first request. */
    Result vsyncEvent(u64 displayId, Handle* event);
    Result zOrderCountMax(u64 displayId, s32* z) const;

    /* Layers. */
    Result createManagedLayer(u64 displayId, u32 flags, u64 aruid, u64* layerId);
    Result openLayer(u64 displayId, u64 layerId);
    Result closeLayer(u64 layerId);
    Result destroyManagedLayer(u64 layerId);
    Result setScalingMode(u64 layerId, u32 mode);
    Result setZ(u64 layerId, s32 z);
    Result setSize(u64 layerId, s32 width, s32 height);
    Result setPosition(u64 layerId, float x, float y);
    /** The display manager's add-to-layer-stack command: fails for an unknown layer. */
    Result addToLayerStack(u64 layerId, u32 stack);

    /* Windows and their framebuffers. */
    Result createWindow(u64 layerId, Handle* window);
    void closeWindow(Handle window);
    static std::optional<BufferLayout> layoutFor(u32 width, u32 height, u32 format);
    Result createFramebuffer(Handle window, u32 width, u32 height, u32 format, u32 count, Handle* framebuffer,
                             BufferLayout* layout);
    /**
     * The next buffer in turn, holding what was last drawn in it; null while one is already held
     * or for an unknown framebuffer. While a presented frame still shows its bytes, the buffer
     * handed out is a copy of them, at another address.
     */
    void* beginFrame(Handle framebuffer, u32* slot = nullptr);
    /** Queues the held buffer: it becomes the layer's last frame; @p serial: its present count. */
    Result present(Handle framebuffer, u64* serial = nullptr);
    /** Gives the held buffer back without showing it. */
    void dropFrame(Handle framebuffer);
    void closeFramebuffer(Handle framebuffer);

    /* Inspection, for front ends and tests. */
    static constexpr size_t MaxDestroyedLayers = 64;
    std::vector<LayerInfo> layers() const;
    std::optional<LayerInfo> layer(u64 layerId) const;
    std::optional<PresentedFrame> lastFrame(u64 layerId) const;
    /** The most recently presented frame of any layer. */
    std::optional<PresentedFrame> lastFrame() const;
    /** Index of the buffer the next beginFrame hands out; nothing for an unknown framebuffer. */
    std::optional<u32> nextBuffer(Handle framebuffer) const;

    /**
     * Called on the presenting thread after each present, outside the
     * display's lock; replaces the previous callback (empty: none).
     */
    using PresentCallback = std::function<void(const PresentedFrame&)>;
    void setPresentCallback(PresentCallback callback);

private:
    struct DisplayObj {
        std::string name;
        int opens = 0;
        Handle vsync = 0;
        int periodic = 0;
    };
    struct WindowObj {
        u64 layerId = 0;
        Handle framebuffer = 0;
    };
public:
    struct Buffer;

private:
    struct FramebufferObj {
        Handle window = 0;
        u64 layerId = 0;
        u32 width = 0, height = 0, format = 0;
        BufferLayout layout;
        std::vector<std::shared_ptr<Buffer>> buffers;
        u32 next = 0;
        std::optional<u32> held;
    };

    LayerInfo* liveLayerLocked(u64 layerId);
    LayerInfo* openLayerLocked(u64 layerId);
    /** Runs @p update on the layer under the lock; NotFound for a destroyed one, or one not open if it must be. */
    template <class Update>
    Result updateLayer(u64 layerId, bool mustBeOpen, Update&& update);
    void stopVsyncLocked();

    const s32 m_zOrderCountMax;
    mutable std::mutex m_mutex;
    TypedService<ViServiceType> m_service{&Display::serviceName};
    std::map<u64, DisplayObj> m_displays;
    std::map<u64, LayerInfo> m_layers;
    std::deque<u64> m_destroyedLayers;  ///< those of m_layers destroyed, the oldest first
    std::map<Handle, WindowObj> m_windows;
    std::map<Handle, FramebufferObj> m_framebuffers;
    std::map<u64, PresentedFrame> m_lastFrames;
    static constexpr size_t MaxSpareBuffers = 6;
    std::vector<std::shared_ptr<Buffer>> m_spareBuffers;  ///< closed framebuffers' buffers, the latest last
    std::optional<u64> m_lastPresentedLayer;
    PresentCallback m_presentCallback;
    u64 m_nextLayerId = 1;
    Handle m_nextHandle = 1;
};

/** Whether the current console's display service is open; windows and framebuffers need it too. */
bool viServiceOpen();

}  // namespace nxhost
