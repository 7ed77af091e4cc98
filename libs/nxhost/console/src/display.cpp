// The simulated display: displays, layers, windows and framebuffers, presents and the last frame of
// each layer for screenshots, and the 60 Hz vertical sync.
// Parts: displays and their vertical sync; layers; windows and framebuffers; presents; what was shown.
#include "nxhost/display.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <switch/result.h>

#include "nxhost/kernel.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

namespace {

const Result NotFound = viResult(ViError_NotFound);
const Result NotSupported = viResult(ViError_NotSupported);
const Result OperationFailed = viResult(ViError_OperationFailed);
const Result BadInput = PLATFORM_RESULT(BadInput);

// The period is kept as a fraction because 1,000,000,000 / 60 is 16,666,666.67 ns, no whole
// number; cut to whole nanoseconds it would run 40 ns short every second.
constexpr u64 VsyncPeriodNum = 1'000'000'000;
constexpr u64 VsyncPeriodDen = 60;

struct KnownDisplay {
    const char* name;
    u64 id;
};
// Names are matched exactly, and the fixed ids serve as keys of m_displays.
constexpr KnownDisplay KnownDisplays[] = {
    {"Default", 1}, {"External", 2}, {"Edid", 3}, {"Internal", 4}, {"Null", 5},
};

bool knownStack(u32 stack) {
    switch (stack) {
        case ViLayerStack_Default:
        case ViLayerStack_Lcd:
        case ViLayerStack_Screenshot:
        case ViLayerStack_Recording:
        case ViLayerStack_LastFrame:
        case ViLayerStack_Arbitrary:
        case ViLayerStack_ApplicationForDebug:
        case ViLayerStack_Null: return true;
        default: return false;
    }
}

bool knownScalingMode(u32 mode) {
    return mode == ViScalingMode_None || mode == ViScalingMode_FitToLayer || mode == ViScalingMode_PreserveAspectRatio;
}

// Works by division, so a need not be a power of two, but it must not be zero: alignUp(130, 64) is
// 193 / 64 * 64 = 192.
constexpr u64 alignUp(u64 v, u64 a) { return (v + a - 1) / a * a; }

/** What the frames of one present share: while any of them is left, its buffer's bytes are shown. */
struct Showing {
    // One object counts as one present. Copying is deleted because a copy would lower the count on
    // its destruction without ever having raised it.
    explicit Showing(std::shared_ptr<Display::Buffer> b);
    ~Showing();
    Showing(const Showing&) = delete;
    Showing& operator=(const Showing&) = delete;
    std::shared_ptr<Display::Buffer> buffer;
};

// Only the newest console's display ticks: a retired console's vertical
// sync would otherwise keep waking the virtual clock.
std::mutex g_liveMutex;
// Guarded by g_liveMutex. Where a display's own m_mutex is needed too, g_liveMutex is taken first;
// the other order could deadlock.
Display* g_live = nullptr;

}  // namespace

/** A framebuffer's bytes, and how many presents of them still have frames about. */
struct Display::Buffer {
    explicit Buffer(size_t size) : bytes(size) {}
    // Copies the bytes only. The count of the copy starts at zero, since no frame shows the new
    // buffer yet.
    explicit Buffer(const std::vector<u8>& from) : bytes(from) {}
    std::vector<u8> bytes;
    /** Released by whichever thread drops a present's last frame; read with acquire before a write. */
    std::atomic<u32> shown{0};
};

namespace {

Showing::Showing(std::shared_ptr<Display::Buffer> b) : buffer(std::move(b)) {
    // Relaxed is enough here: present() raises the count under m_mutex, and beginFrame() reads it
    // under the same mutex. Only the lowering can happen outside the lock.
    buffer->shown.fetch_add(1, std::memory_order_relaxed);
}

// The release pairs with the acquire in beginFrame(), so whatever a frame's holder read from the
// bytes is finished before the program writes to them again.
Showing::~Showing() { buffer->shown.fetch_sub(1, std::memory_order_release); }

}  // namespace

Display::Display(const ConsoleConfig& config) : m_zOrderCountMax(config.zOrderCountMax) {
    std::lock_guard live(g_liveMutex);
    // The display that was live until now loses its periodic signals, but its layers and frames
    // stay readable.
    if (g_live != nullptr) {
        std::lock_guard lk(g_live->m_mutex);
        g_live->stopVsyncLocked();
    }
    g_live = this;
}

Display::~Display() {
    // Holding g_liveMutex throughout keeps a display under construction from reaching into this
    // one while it goes away.
    std::lock_guard live(g_liveMutex);
    std::lock_guard lk(m_mutex);
    stopVsyncLocked();
    // A newer display may have taken the place already, and its pointer must stay.
    if (g_live == this) g_live = nullptr;
}

// The caller holds m_mutex. Zeroing periodic keeps closeDisplay() from removing the same signal
// twice. The vsync handle stays, so vsyncEvent() goes on handing out the same event, which no
// longer ticks.
void Display::stopVsyncLocked() {
    for (auto& [id, d] : m_displays) {
        if (d.periodic != 0) Kernel::get().removePeriodicSignal(d.periodic);
        d.periodic = 0;
    }
}

const char* Display::serviceName(ViServiceType type) {
    switch (type) {
        case ViServiceType_Application: return "vi:u";
        case ViServiceType_System: return "vi:s";
        default: return "vi:m";
    }
}

Result Display::openDisplay(std::string_view name, u64* displayId) {
    std::lock_guard lk(m_mutex);
    for (const KnownDisplay& known : KnownDisplays) {
        if (name != known.name) continue;
        // The first open creates the record and later ones only count. A record outlives its last
        // close with opens at 0, which is why the other methods test opens as well as the lookup.
        DisplayObj& d = m_displays[known.id];
        d.name = known.name;
        d.opens++;
        *displayId = known.id;
        return 0;
    }
    return NotFound;
}

Result Display::closeDisplay(u64 displayId) {
    std::lock_guard lk(m_mutex);
    auto it = m_displays.find(displayId);
    if (it == m_displays.end() || it->second.opens == 0) return NotFound;
    DisplayObj& d = it->second;
    if (--d.opens == 0) {
        // The event itself belongs to whoever asked for it; they close it.
        if (d.periodic != 0) Kernel::get().removePeriodicSignal(d.periodic);
        d.periodic = 0;
        // With the handle forgotten, the first vsyncEvent() after a reopening makes a new event
        // and a new signal.
        d.vsync = 0;
    }
    return 0;
}

Result Display::vsyncEvent(u64 displayId, Handle* event) {
    std::lock_guard lk(m_mutex);
    auto it = m_displays.find(displayId);
    if (it == m_displays.end() || it->second.opens == 0) return NotFound;
    DisplayObj& d = it->second;
    // The event is made on the first request, and every later caller gets the same handle until
    // the display's last close. A display nobody waits on therefore adds no periodic signal.
    if (d.vsync == 0) {
        d.vsync = Kernel::get().createEvent(true);
        Kernel::get().makeFrameEvent(d.vsync);
        d.periodic = Kernel::get().addPeriodicSignal(VsyncPeriodNum, VsyncPeriodDen, d.vsync);
    }
    *event = d.vsync;
    return 0;
}

Result Display::zOrderCountMax(u64 displayId, s32* z) const {
    std::lock_guard lk(m_mutex);
    auto it = m_displays.find(displayId);
    if (it == m_displays.end() || it->second.opens == 0) return NotFound;
    *z = m_zOrderCountMax;
    return 0;
}

// The caller holds m_mutex and must not keep the pointer after releasing it, as the record can be
// erased then. Destroyed layers still have a record for a while, but count as missing here.
LayerInfo* Display::liveLayerLocked(u64 layerId) {
    auto it = m_layers.find(layerId);
    if (it == m_layers.end() || it->second.destroyed) return nullptr;
    return &it->second;
}

LayerInfo* Display::openLayerLocked(u64 layerId) {
    LayerInfo* layer = liveLayerLocked(layerId);
    return layer != nullptr && layer->open ? layer : nullptr;
}

// The layer starts out known but not open: it can join layer stacks at once, while size, position,
// z, scaling and a window need openLayer() first. Ids count upwards, so a destroyed layer's id
// does not come back.
Result Display::createManagedLayer(u64 displayId, u32 flags, u64 aruid, u64* layerId) {
    std::lock_guard lk(m_mutex);
    auto it = m_displays.find(displayId);
    if (it == m_displays.end() || it->second.opens == 0) return NotFound;
    LayerInfo layer;
    layer.id = m_nextLayerId++;
    layer.displayId = displayId;
    layer.flags = flags;
    layer.aruid = aruid;
    m_layers[layer.id] = layer;
    *layerId = layer.id;
    return 0;
}

Result Display::openLayer(u64 displayId, u64 layerId) {
    std::lock_guard lk(m_mutex);
    LayerInfo* layer = liveLayerLocked(layerId);
    // A layer asked for through the wrong display is reported as not found, just like one that
    // does not exist; a second open without a close in between fails differently.
    if (layer == nullptr || layer->displayId != displayId) return NotFound;
    if (layer->open) return OperationFailed;
    layer->open = true;
    return 0;
}

// Finds the layer and runs update on it in one hold of m_mutex. The lookup comes first, so a bad
// value for a missing layer yields NotFound, not the error of the value. An update that returns an
// error has to do so before it changes anything.
template <class Update>
Result Display::updateLayer(u64 layerId, bool mustBeOpen, Update&& update) {
    std::lock_guard lk(m_mutex);
    LayerInfo* layer = mustBeOpen ? openLayerLocked(layerId) : liveLayerLocked(layerId);
    return layer != nullptr ? update(*layer) : NotFound;
}

Result Display::closeLayer(u64 layerId) {
    return updateLayer(layerId, true, [](LayerInfo& layer) -> Result {
        layer.open = false;
        return 0;
    });
}

// The layer may be open or closed. Its record is only marked, so that layer() and lastFrame() can
// still answer for it; the oldest marked records are erased once there are more than
// MaxDestroyedLayers.
Result Display::destroyManagedLayer(u64 layerId) {
    std::lock_guard lk(m_mutex);
    LayerInfo* layer = liveLayerLocked(layerId);
    if (layer == nullptr) return NotFound;
    layer->open = false;
    layer->destroyed = true;
    // A program that brings its display up again and again would leave a record each time.
    m_destroyedLayers.push_back(layerId);
    // Each call adds one entry, so removing one is enough to get back to the limit.
    if (m_destroyedLayers.size() > MaxDestroyedLayers) {
        const u64 oldest = m_destroyedLayers.front();
        m_destroyedLayers.pop_front();
        m_layers.erase(oldest);
        // lastFrame() without an id looks this layer's frame up with at(), which would throw if
        // the entry were gone.
        if (oldest != m_lastPresentedLayer) m_lastFrames.erase(oldest);
    }
    return 0;
}

Result Display::setScalingMode(u64 layerId, u32 mode) {
    return updateLayer(layerId, true, [&](LayerInfo& layer) -> Result {
        if (!knownScalingMode(mode)) return NotSupported;
        layer.scalingMode = mode;
        return 0;
    });
}

Result Display::setZ(u64 layerId, s32 z) {
    return updateLayer(layerId, true, [&](LayerInfo& layer) -> Result {
        // Both ends are allowed: 0 and m_zOrderCountMax itself pass.
        if (z < 0 || z > m_zOrderCountMax) return OperationFailed;
        layer.z = z;
        return 0;
    });
}

Result Display::setSize(u64 layerId, s32 width, s32 height) {
    return updateLayer(layerId, true, [&](LayerInfo& layer) -> Result {
        // Zero is accepted; sizeSet then tells a size the program chose from one it never set.
        if (width < 0 || height < 0) return BadInput;
        layer.width = width;
        layer.height = height;
        layer.sizeSet = true;
        return 0;
    });
}

Result Display::setPosition(u64 layerId, float x, float y) {
    return updateLayer(layerId, true, [&](LayerInfo& layer) -> Result {
        layer.x = x;
        layer.y = y;
        return 0;
    });
}

// Works on a layer that is not open yet. Adding the same stack twice lists it twice.
Result Display::addToLayerStack(u64 layerId, u32 stack) {
    return updateLayer(layerId, false, [&](LayerInfo& layer) -> Result {
        if (!knownStack(stack)) return NotSupported;
        layer.stacks.push_back(stack);
        return 0;
    });
}

Result Display::createWindow(u64 layerId, Handle* window) {
    std::lock_guard lk(m_mutex);
    if (openLayerLocked(layerId) == nullptr) return NotFound;
    // A layer has a window until closeWindow() erases it, so a program must close the first before
    // it makes a second.
    for (const auto& [h, w] : m_windows) {
        if (w.layerId == layerId) return OperationFailed;  // one window per layer
    }
    // Windows and framebuffers draw from the same counter, so a handle of one kind does not match
    // one of the other.
    Handle h = m_nextHandle++;
    // The 0 stands for "no framebuffer"; createFramebuffer() and closeFramebuffer() rely on it.
    m_windows[h] = WindowObj{layerId, 0};
    *window = h;
    return 0;
}

void Display::closeWindow(Handle window) {
    std::lock_guard lk(m_mutex);
    // A framebuffer made on the window stays: it has its own copy of the layer id and can still
    // present until it is closed.
    m_windows.erase(window);
}

std::optional<BufferLayout> Display::layoutFor(u32 width, u32 height, u32 format) {
    if (format != PIXEL_FORMAT_RGBA_4444 || width == 0 || height == 0) return std::nullopt;
    constexpr u64 BytesPerPixel = 2;
    // Rows of whole GOBs (64 bytes), height in whole 16-GOB blocks (128 rows).
    const u64 stride = alignUp(u64(width) * BytesPerPixel, 64);
    // For 1280x720, a row is 2560 bytes, already 40 GOBs, and 720 rows become 6 * 128 = 768, which
    // makes 1,966,080 bytes. A width of 100 takes 200 bytes, padded to 256, so its stride is 128
    // pixels.
    const u64 heightAligned = alignUp(height, 128);
    const u64 size = stride * heightAligned;
    if (size > (u64(1) << 28)) return std::nullopt;
    return BufferLayout{u32(stride), u32(stride / BytesPerPixel), u32(heightAligned), u32(size)};
}

Result Display::createFramebuffer(Handle window, u32 width, u32 height, u32 format, u32 count, Handle* framebuffer,
                                  BufferLayout* layout) {
    // Tested ahead of layoutFor(), which returns nothing for a wrong format and a zero size alike,
    // so that the two give different errors.
    if (format != PIXEL_FORMAT_RGBA_4444) return NotSupported;
    std::optional<BufferLayout> l = layoutFor(width, height, format);
    if (!l || count == 0 || count > 3) return BadInput;

    std::lock_guard lk(m_mutex);
    auto wit = m_windows.find(window);
    if (wit == m_windows.end()) return NotFound;
    // One framebuffer per window at a time; closeFramebuffer() sets the field back to 0.
    if (wit->second.framebuffer != 0) return OperationFailed;

    FramebufferObj fb;
    fb.window = window;
    fb.layerId = wit->second.layerId;
    fb.width = width;
    fb.height = height;
    fb.format = format;
    fb.layout = *l;
    // Separate allocations, so that a write past one buffer is caught, not absorbed by the next;
    // those of a framebuffer closed before, cleared, where they fit and no frame shows them.
    for (u32 i = 0; i < count; i++) {
        auto spare = std::find_if(m_spareBuffers.begin(), m_spareBuffers.end(), [&](const auto& b) {
            // A use count of 1 means that only the spare list holds the buffer; a frame still
            // showing it would hold another reference. The size must match exactly, since a reused
            // buffer is not resized.
            return b.use_count() == 1 && b->bytes.size() == l->size;
        });
        if (spare == m_spareBuffers.end()) {
            fb.buffers.push_back(std::make_shared<Buffer>(l->size));
            continue;
        }
        std::fill((*spare)->bytes.begin(), (*spare)->bytes.end(), u8(0));
        fb.buffers.push_back(std::move(*spare));
        m_spareBuffers.erase(spare);
    }
    Handle h = m_nextHandle++;
    m_framebuffers[h] = std::move(fb);
    wit->second.framebuffer = h;
    *framebuffer = h;
    *layout = *l;
    return 0;
}

// Hands out the next buffer for drawing. Only one can be held at a time: until present() or
// dropFrame() gives it back, another call returns null, as does an unknown handle.
void* Display::beginFrame(Handle framebuffer, u32* slot) {
    std::lock_guard lk(m_mutex);
    auto it = m_framebuffers.find(framebuffer);
    if (it == m_framebuffers.end()) return nullptr;
    FramebufferObj& fb = it->second;
    if (fb.held) return nullptr;
    fb.held = fb.next;
    // The turn moves on here and not in present(), so a dropped frame uses up its slot too. With
    // three buffers, slot 2 is followed by slot 0.
    fb.next = (fb.next + 1) % u32(fb.buffers.size());
    if (slot != nullptr) *slot = *fb.held;
    // A frame that still shows these bytes keeps them; the program draws on a copy, which holds
    // what it drew here last, as the console's buffer does.
    std::shared_ptr<Buffer>& buffer = fb.buffers[*fb.held];
    // The slot takes the copy, while the old bytes live on with the frames that show them. A count
    // of zero cannot rise before the program is done, because only present() raises it.
    if (buffer->shown.load(std::memory_order_acquire) != 0) buffer = std::make_shared<Buffer>(buffer->bytes);
    return buffer->bytes.data();
}

Result Display::present(Handle framebuffer, u64* serial) {
    // Both are filled under the lock and used after it, so the callback may call this display's
    // methods without blocking on m_mutex.
    PresentCallback callback;
    PresentedFrame frame;
    {
        std::lock_guard lk(m_mutex);
        auto it = m_framebuffers.find(framebuffer);
        if (it == m_framebuffers.end()) return NotFound;
        FramebufferObj& fb = it->second;
        if (!fb.held) return OperationFailed;

        // The frame shows the buffer itself, until the program takes that buffer again.
        auto showing = std::make_shared<Showing>(fb.buffers[*fb.held]);
        // The pointer leads to the bytes but shares ownership of the Showing. When the last copy
        // of the frame goes, the Showing is destroyed and the buffer's count drops.
        frame.pixels = std::shared_ptr<const std::vector<u8>>(showing, &showing->buffer->bytes);
        fb.held.reset();

        frame.layerId = fb.layerId;
        frame.width = fb.width;
        frame.height = fb.height;
        frame.format = fb.format;
        frame.stride = fb.layout.stride;
        auto lit = m_layers.find(fb.layerId);
        // Serials count per layer, starting from its first present. A framebuffer can outlive its
        // layer; if the layer's record has been erased, the frame keeps its initial serial.
        if (lit != m_layers.end()) frame.serial = ++lit->second.presents;
        m_lastFrames[fb.layerId] = frame;
        m_lastPresentedLayer = fb.layerId;
        // A destroyed layer's last frame stays as the display's last; once another layer has
        // presented, nothing shows it, and a process that opens layer after layer would keep all.
        std::erase_if(m_lastFrames, [&](const auto& last) {
            const auto layer = m_layers.find(last.first);
            // The layer that has just presented is spared even when destroyed, since
            // m_lastPresentedLayer now names it.
            return last.first != fb.layerId && (layer == m_layers.end() || layer->second.destroyed);
        });
        callback = m_presentCallback;
    }
    if (serial != nullptr) *serial = frame.serial;
    if (callback) callback(frame);
    return 0;
}

void Display::dropFrame(Handle framebuffer) {
    std::lock_guard lk(m_mutex);
    auto it = m_framebuffers.find(framebuffer);
    // The buffer is given back unseen: what was drawn stays in it, but neither the last frame nor
    // the serial changes.
    if (it != m_framebuffers.end()) it->second.held.reset();
}

void Display::closeFramebuffer(Handle framebuffer) {
    std::lock_guard lk(m_mutex);
    auto it = m_framebuffers.find(framebuffer);
    if (it == m_framebuffers.end()) return;
    auto wit = m_windows.find(it->second.window);
    // Frees the window for another framebuffer. The window may have been closed already, hence the
    // lookup.
    if (wit != m_windows.end() && wit->second.framebuffer == framebuffer) wit->second.framebuffer = 0;
    // The buffers serve a later framebuffer once no frame shows them: a program that brings its
    // display up again and again (a fuzzer's) would otherwise map fresh memory every time.
    for (std::shared_ptr<Buffer>& buffer : it->second.buffers) m_spareBuffers.push_back(std::move(buffer));
    if (m_spareBuffers.size() > MaxSpareBuffers) {
        // The oldest spares go first. One that a frame still shows is only let go here, and its
        // memory lasts as long as that frame.
        m_spareBuffers.erase(m_spareBuffers.begin(), m_spareBuffers.end() - MaxSpareBuffers);
    }
    m_framebuffers.erase(it);
}

// Returns copies, which the caller can read without the lock. Destroyed layers whose records are
// still kept are among them.
std::vector<LayerInfo> Display::layers() const {
    std::lock_guard lk(m_mutex);
    std::vector<LayerInfo> out;
    for (const auto& [id, layer] : m_layers) out.push_back(layer);
    return out;
}

std::optional<LayerInfo> Display::layer(u64 layerId) const {
    std::lock_guard lk(m_mutex);
    auto it = m_layers.find(layerId);
    if (it == m_layers.end()) return std::nullopt;
    return it->second;
}

std::optional<PresentedFrame> Display::lastFrame(u64 layerId) const {
    std::lock_guard lk(m_mutex);
    auto it = m_lastFrames.find(layerId);
    if (it == m_lastFrames.end()) return std::nullopt;
    // The copy shares the pixels, so holding on to it makes beginFrame() draw on a fresh copy when
    // that buffer's turn comes.
    return it->second;
}

std::optional<PresentedFrame> Display::lastFrame() const {
    std::lock_guard lk(m_mutex);
    if (!m_lastPresentedLayer) return std::nullopt;
    // The entry exists whenever the id is set: present() writes both together, and the places that
    // erase frames spare this layer.
    return m_lastFrames.at(*m_lastPresentedLayer);
}

// The slot the next successful beginFrame() will hand out, not the one being held.
std::optional<u32> Display::nextBuffer(Handle framebuffer) const {
    std::lock_guard lk(m_mutex);
    auto it = m_framebuffers.find(framebuffer);
    if (it == m_framebuffers.end()) return std::nullopt;
    return it->second.next;
}

void Display::setPresentCallback(PresentCallback callback) {
    std::lock_guard lk(m_mutex);
    // A present() that has already copied the previous callback still calls that one after this
    // returns.
    m_presentCallback = std::move(callback);
}

}  // namespace nxhost
