// The layers' binder: the buffer-producer transactions the client's library sends through
// IHOSBinderDriverRelay, the guest's buffers found through nvmap and shown through the stand-in's
// own window and framebuffer, so a presented frame is the stand-in's in every front end.
#include <switch.h>

#include <cstddef>
#include <cstring>
#include <iterator>

#include "call.hpp"
#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/kernel.hpp"
#include "nxserve/parcel.hpp"
#include "vi_objects.hpp"

namespace nxserve {

namespace {

// Binder statuses, negated errno values as the library converts them.
constexpr s32 StatusOk = 0;
constexpr s32 WouldBlock = -11;
constexpr s32 NoMemory = -12;
constexpr s32 BadValue = -22;

constexpr const char* ProducerInterface = "android.gui.IGraphicBufferProducer";

const char* transactionName(u32 code) {
    static const char* const names[] = {nullptr,          "REQUEST_BUFFER", "SET_BUFFER_COUNT", "DEQUEUE_BUFFER",
                                        "DETACH_BUFFER",  "DETACH_NEXT_BUFFER", "ATTACH_BUFFER", "QUEUE_BUFFER",
                                        "CANCEL_BUFFER",  "QUERY",          "CONNECT",          "DISCONNECT",
                                        "SET_SIDEBAND_STREAM", "ALLOCATE_BUFFERS", "SET_PREALLOCATED_BUFFER"};
    return code < std::size(names) && names[code] != nullptr ? names[code] : "unknown";
}

/*
 * The graphic buffer's flattened form: ten words (magic, width, height, stride, format, usage,
 * pid, refcount, fds, ints), then the driver's handle words: among them the nvmap id, and the
 * first plane's offset in the nvmap buffer. The planes are 8-byte aligned, so a word of padding
 * precedes them: the first plane's offset is word 20, not 19 (19 is the plane's unused handle).
 */
constexpr std::size_t handleWord(std::size_t n) { return (10 + n) * sizeof(u32); }
constexpr std::size_t NvmapIdAt = handleWord(1);
constexpr std::size_t PlaneOffsetAt = handleWord(20);

/** The fences a dequeued buffer waits for: a count and four syncpoint pairs. */
constexpr std::size_t MultiFenceSize = 4 + 4 * 8;

// The queries the library makes of a window.
constexpr s32 QueryWidth = 0;
constexpr s32 QueryHeight = 1;
constexpr s32 QueryFormat = 2;

u32 wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    u32 value = 0;
    if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

struct Transaction {
    Call& call;
    Producer& producer;
    parcel::Reader in;
    parcel::Writer out;

    bool fail(const std::string& why) {
        call.refuse(NotAnswered, std::string("IGraphicBufferProducer ") + why);
        return false;
    }
    bool int32(s32& value, const char* what) {
        const std::optional<s32> read = in.int32();
        if (!read) return fail(std::string("parcel ends before its ") + what);
        value = *read;
        return true;
    }
    void output(u32 width, u32 height) {
        const u32 words[4] = {width, height, 0, 0};  // no transform hint, nothing pending
        out.data(std::span(reinterpret_cast<const std::uint8_t*>(words), sizeof words));
    }
};

void release(Producer& p) {
    if (p.framebuffer.has_init) framebufferClose(&p.framebuffer);
    if (p.connected) nwindowClose(&p.window);
    p.connected = false;
    p.slots.clear();
    p.held = -1;
    p.heldBytes = nullptr;
}

bool connect(Transaction& t) {
    s32 listener = 0, api = 0, controlled = 0;
    if (!t.int32(listener, "listener") || !t.int32(api, "api") || !t.int32(controlled, "producer control")) return false;
    Producer& p = t.producer;
    if (!p.connected) {
        const ViLayer layer = layerOf(p.layerId);
        const Result rc = nwindowCreateFromLayer(&p.window, &layer);
        if (R_FAILED(rc)) {
            t.call.response.fail(rc);
            return false;
        }
        p.connected = true;
    }
    const std::optional<nxhost::LayerInfo> info = nxhost::Console::get().display().layer(p.layerId);
    t.output(info ? u32(info->width) : 0, info ? u32(info->height) : 0);
    t.out.int32(StatusOk);
    return true;
}

bool setPreallocated(Transaction& t) {
    s32 slot = 0, has = 0;
    if (!t.int32(slot, "slot") || !t.int32(has, "buffer flag")) return false;
    Producer& p = t.producer;
    if (!has) {
        p.slots.erase(slot);
        // The last buffer gone: the next ones set may differ in size, so the framebuffer goes too.
        if (p.slots.empty() && p.framebuffer.has_init) {
            framebufferClose(&p.framebuffer);
            p.held = -1;
            p.heldBytes = nullptr;
        }
        return true;
    }
    const std::optional<std::span<const std::uint8_t>> buffer = t.in.flattened();
    if (!buffer || buffer->size() < PlaneOffsetAt + sizeof(u32)) {
        return t.fail("SET_PREALLOCATED_BUFFER sends no graphic buffer the display can read");
    }
    if (slot < 0 || slot >= 3) return t.fail("SET_PREALLOCATED_BUFFER names slot " + std::to_string(slot) + " of 3");
    Producer::Slot s;
    s.width = wordAt(*buffer, 4);
    s.height = wordAt(*buffer, 8);
    s.format = wordAt(*buffer, 16);
    s.nvmapId = wordAt(*buffer, NvmapIdAt);
    s.offset = wordAt(*buffer, PlaneOffsetAt);
    p.slots[slot] = s;
    return true;
}

/** DEQUEUE_BUFFER's answer without a slot: no slot, no fence, @p status. */
bool noBuffer(Transaction& t, s32 status) {
    t.out.int32(-1);
    t.out.int32(0);
    t.out.int32(status);
    return true;
}

bool dequeue(Transaction& t) {
    s32 async = 0, width = 0, height = 0, format = 0, usage = 0;
    if (!t.int32(async, "async flag") || !t.int32(width, "width") || !t.int32(height, "height") ||
        !t.int32(format, "format") || !t.int32(usage, "usage")) {
        return false;
    }
    Producer& p = t.producer;
    if (p.slots.empty() || !p.connected) {
        t.call.report("DEQUEUE_BUFFER on a queue with no buffers set");
        return noBuffer(t, BadValue);
    }
    if (!p.framebuffer.has_init) {
        const Producer::Slot& first = p.slots.begin()->second;
        const Result rc = framebufferCreate(&p.framebuffer, &p.window, first.width, first.height, first.format,
                                            u32(p.slots.size()));
        if (R_FAILED(rc)) {
            t.call.response.fail(rc);
            return false;
        }
    }
    // One buffer out at a time: the next once that one is queued or cancelled.
    if (p.held >= 0) return noBuffer(t, WouldBlock);
    const std::optional<u32> next = nxhost::Console::get().display().nextBuffer(p.framebuffer.map.handle);
    void* bytes = next ? framebufferBegin(&p.framebuffer, nullptr) : nullptr;
    // Nothing the program does brings this one: "would block" would have it ask again for ever.
    if (bytes == nullptr) return noBuffer(t, NoMemory);
    // The stand-in's buffers in turn stand for the guest's slots in order, whichever those are.
    p.held = std::next(p.slots.begin(), std::ptrdiff_t(*next % p.slots.size()))->first;
    p.heldBytes = bytes;
    t.out.int32(p.held);
    t.out.int32(1);
    const std::uint8_t none[MultiFenceSize] = {};  // nothing to wait for: the display draws no GPU work
    t.out.flattened(none);
    t.out.int32(StatusOk);
    return true;
}

bool requestBuffer(Transaction& t) {
    s32 slot = 0;
    if (!t.int32(slot, "slot")) return false;
    // The library keeps its own description of the buffer: none is sent back.
    t.out.int32(0);
    t.out.int32(t.producer.slots.contains(slot) ? StatusOk : BadValue);
    return true;
}

bool queue(Transaction& t) {
    s32 slot = 0;
    if (!t.int32(slot, "slot")) return false;
    if (!t.in.flattened()) return t.fail("QUEUE_BUFFER sends no queue input");
    Producer& p = t.producer;
    if (slot != p.held || p.heldBytes == nullptr) {
        t.output(0, 0);
        t.out.int32(BadValue);
        t.call.report("QUEUE_BUFFER of slot " + std::to_string(slot) + ", which is not dequeued");
        return true;
    }
    const Producer::Slot& s = p.slots[slot];
    const std::optional<NvMapBuffer> map = t.call.server.nvmaps().byId(s.nvmapId);
    if (!map || std::uint64_t(s.offset) + p.framebuffer.fb_size > map->size) {
        return t.fail("QUEUE_BUFFER of slot " + std::to_string(slot) + ": nvmap id " + std::to_string(s.nvmapId) +
                      " holds no allocated buffer of its " + std::to_string(p.framebuffer.fb_size) + " bytes");
    }
    auto* bytes = static_cast<std::uint8_t*>(p.heldBytes);
    if (!t.call.read(map->address + s.offset, std::span(bytes, p.framebuffer.fb_size))) return false;
    p.held = -1;
    p.heldBytes = nullptr;
    framebufferEnd(&p.framebuffer);
    t.output(p.window.width, p.window.height);
    t.out.int32(StatusOk);
    return true;
}

bool cancel(Transaction& t) {
    s32 slot = 0;
    if (!t.int32(slot, "slot")) return false;
    Producer& p = t.producer;
    if (slot == p.held && p.framebuffer.has_init) {
        nxhost::Console::get().display().dropFrame(p.framebuffer.map.handle);
        p.held = -1;
        p.heldBytes = nullptr;
    }
    return true;
}

bool query(Transaction& t) {
    s32 what = 0;
    if (!t.int32(what, "query")) return false;
    const Producer& p = t.producer;
    const Producer::Slot* first = p.slots.empty() ? nullptr : &p.slots.begin()->second;
    std::optional<s32> value;
    switch (what) {
        case QueryWidth: value = first ? s32(first->width) : 0; break;
        case QueryHeight: value = first ? s32(first->height) : 0; break;
        case QueryFormat: value = first ? s32(first->format) : 0; break;
        default: break;
    }
    t.out.int32(value.value_or(0));
    t.out.int32(value ? StatusOk : BadValue);
    return true;
}

bool disconnect(Transaction& t) {
    s32 api = 0;
    if (!t.int32(api, "api")) return false;
    release(t.producer);
    t.out.int32(StatusOk);
    return true;
}

/** The producer behind a binder id: one of a layer the display service opened. */
Producer* producerOf(Call& call, s32 id) {
    ViState& state = *call.as<BinderRelay>().state;
    auto it = state.producers.find(u32(id));
    if (it != state.producers.end()) return it->second.get();
    const std::optional<nxhost::LayerInfo> layer = nxhost::Console::get().display().layer(u64(u32(id)));
    if (!layer || !layer->open) {
        call.refuse(NotAnswered, "binder " + std::to_string(id) + " is no open layer's");
        return nullptr;
    }
    return state.producers.emplace(u32(id), std::make_unique<Producer>(layer->id)).first->second.get();
}

void transactParcel(Call& call) {
    struct {
        s32 id;
        u32 code;
        u32 flags;
    } in{};
    if (!call.in(in)) return;
    const nxipc::Buffer* given = call.autoSelected(nxipc::BufferDirection::In);
    const nxipc::Buffer* reply = call.autoSelected(nxipc::BufferDirection::Out);
    if (given == nullptr || reply == nullptr) {
        call.refuse(NotAnswered, "it sends no parcel or no room for the reply");
        return;
    }
    std::vector<std::uint8_t> bytes(std::size_t(std::min<std::uint64_t>(given->size, 0x1000)));
    if (!call.read(given->address, bytes)) return;
    std::string why;
    std::optional<parcel::Reader> reader = parcel::Reader::open(bytes, why);
    if (!reader) {
        call.refuse(NotAnswered, why);
        return;
    }
    const std::optional<std::string> token = reader->interfaceToken();
    if (token != ProducerInterface) {
        call.refuse(NotAnswered, "the parcel is not for " + std::string(ProducerInterface) +
                                     (token ? " but for \"" + *token + "\"" : ""));
        return;
    }
    Producer* producer = producerOf(call, in.id);
    if (producer == nullptr) return;
    Transaction t{call, *producer, *reader, {}};
    bool done = false;
    switch (in.code) {
        case 1: done = requestBuffer(t); break;
        case 3: done = dequeue(t); break;
        case 7: done = queue(t); break;
        case 8: done = cancel(t); break;
        case 9: done = query(t); break;
        case 10: done = connect(t); break;
        case 11: done = disconnect(t); break;
        case 14: done = setPreallocated(t); break;
        default:
            call.refuse(NotAnswered, "the simulated console does not answer IGraphicBufferProducer transaction " +
                                         std::to_string(in.code) + " (" + transactionName(in.code) + ")");
            return;
    }
    if (!done) return;
    const std::vector<std::uint8_t> answer = t.out.finish();
    if (answer.size() > reply->size) {
        call.refuse(NotAnswered, std::string(transactionName(in.code)) + "'s reply of " + std::to_string(answer.size()) +
                                     " bytes does not fit the " + std::to_string(reply->size) + " given");
        return;
    }
    call.write(reply->address, answer);
}

void adjustRefcount(Call& call) {
    struct {
        s32 id, add, type;
    } in{};
    // The producer lives with its layer: the counts keep nothing else alive.
    if (call.in(in)) producerOf(call, in.id);
}

void nativeHandle(Call& call) {
    struct {
        s32 id;
        u32 which;
    } in{};
    if (!call.in(in)) return;
    Producer* p = producerOf(call, in.id);
    if (p == nullptr) return;
    if (p->event == nullptr) {
        // A buffer is always there to dequeue: the library's wait before each dequeue passes.
        nxhost::Kernel& kernel = nxhost::Kernel::get();
        const Handle event = kernel.createEvent(false);
        kernel.signal(event);
        p->event = std::make_shared<ReadableEvent>(event);
    }
    call.giveEvent(p->event);
}

}  // namespace

Producer::~Producer() { release(*this); }

void addBinder(Registry& registry) {
    registry.add("IHOSBinderDriverRelay", 0, "TransactParcel", transactParcel);
    registry.add("IHOSBinderDriverRelay", 1, "AdjustRefcount", adjustRefcount);
    registry.add("IHOSBinderDriverRelay", 2, "GetNativeHandle", nativeHandle);
    registry.add("IHOSBinderDriverRelay", 3, "TransactParcelAuto", transactParcel);
}

}  // namespace nxserve
