// vi, the layers' binder and nvdrv on a simulated console: the display's start-up as the client's
// library sends it, and a frame written in guest memory shown on the simulated display.
#include <gtest/gtest.h>
#include <switch.h>

#include <cstring>
#include <string>

#include "call.hpp"
#include "guest.hpp"
#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/screenshot.hpp"
#include "nxserve/nvmap.hpp"
#include "nxserve/parcel.hpp"

namespace {

namespace parcel = nxserve::parcel;
using servetest::Answer;
using servetest::Ask;
using servetest::rawOf;
using Bytes = std::vector<std::uint8_t>;

/** The payload words the client's library writes first: strict mode, then the name in UTF-16. */
void token(Bytes& payload, std::string_view name) {
    // The four bytes go in as the machine holds them, low byte first on the console's processor
    // and on common hosts, so that is how the parcel reader has to take them.
    auto word = [&](std::uint32_t w) { payload.insert(payload.end(), reinterpret_cast<std::uint8_t*>(&w), reinterpret_cast<std::uint8_t*>(&w) + 4); };
    word(0x100);
    word(std::uint32_t(name.size()));
    // Widening a char with a zero high byte gives correct UTF-16 for ASCII names only, which
    // covers the interface name used here.
    for (char c : name) payload.insert(payload.end(), {std::uint8_t(c), 0});
    // The terminator is two bytes wide and is not counted in the length word above.
    payload.insert(payload.end(), {0, 0});
    // Rounds up to a multiple of four, since the arguments that follow start on a word. For
    // android.gui.IGraphicBufferProducer, 34 characters, that is 4 + 4 + 68 + 2 = 78 bytes, padded
    // to 80.
    payload.resize((payload.size() + 3) / 4 * 4, 0);
}

// Takes the left side by value, so it can append to its own copy and sums can be chained without
// changing an argument.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/** A request parcel as the library lays it out: header, then the payload. */
Bytes requestParcel(std::string_view name, const Bytes& rest) {
    Bytes payload;
    token(payload, name);
    payload.insert(payload.end(), rest.begin(), rest.end());
    // Four words: payload size, payload offset, objects size and objects offset. The payload
    // follows the 16-byte header directly and there are no objects, so an 80-byte payload gives
    // 80, 16, 0, 96.
    Bytes out = rawOf(std::uint32_t(payload.size()), std::uint32_t(16), std::uint32_t(0), std::uint32_t(16 + payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Both ways of writing bytes are exercised with a length that needs padding: data pads the bare
// bytes, flattened puts a length and a descriptor count in front first. The payload comes to 4 + 4
// + 12 = 20 bytes.
TEST(Parcel, WriterLaysOutHeaderAndPaddedPayload) {
    parcel::Writer writer;
    writer.int32(-11);
    const std::uint8_t three[] = {1, 2, 3};
    writer.data(three);
    writer.flattened(three);
    const Bytes want = {
        20, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 16 + 20, 0, 0, 0,  // header: no objects
        0xF5, 0xFF, 0xFF, 0xFF,                                        // -11
        1, 2, 3, 0,                                                    // padded to 4
        3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0,                            // length, no fds, the bytes
    };
    EXPECT_EQ(writer.finish(), want);
}

// The request is built by this file's own helpers and not by parcel::Writer, so a mistake shared
// by the writer and the reader would not hide here.
TEST(Parcel, ReaderReadsWhatTheLibraryWrites) {
    const Bytes bytes = requestParcel("android.gui.IGraphicBufferProducer",
                                      rawOf(std::int32_t(7), std::int32_t(4), std::int32_t(0), std::uint32_t(0xAABBCCDD)));
    std::string why;
    std::optional<parcel::Reader> reader = parcel::Reader::open(bytes, why);
    ASSERT_TRUE(reader) << why;
    EXPECT_EQ(reader->interfaceToken(), "android.gui.IGraphicBufferProducer");
    EXPECT_EQ(reader->int32(), 7);
    auto object = reader->flattened();
    ASSERT_TRUE(object);
    // The flattened object has to be just its four bytes, without the length and count words in
    // front of it.
    EXPECT_EQ(Bytes(object->begin(), object->end()), Bytes(bytes.end() - 4, bytes.end()));
    // The payload is used up at this point, so a further read gives nothing instead of running
    // into whatever follows.
    EXPECT_FALSE(reader->int32());
}

TEST(Parcel, MalformedParcelsFail) {
    // The field opens tells faults that the header alone shows from those that appear only once
    // the object is read.
    struct Case {
        const char* what;
        Bytes bytes;
        bool opens;
    };
    // In the second case the payload claims 8 bytes from offset 16 in a 20-byte parcel, where 4
    // are left. The last two have sound headers: one names a descriptor, the other claims 64 bytes
    // with none left after its two words.
    const Case cases[] = {
        {"shorter than its header", Bytes(12, 0), false},
        {"payload past the end", rawOf(std::uint32_t(8), std::uint32_t(16), std::uint32_t(0), std::uint32_t(0), std::uint32_t(1)), false},
        {"offset past the end", rawOf(std::uint32_t(0), std::uint32_t(0xFFFFFFF0), std::uint32_t(0), std::uint32_t(0)), false},
        {"flattened object with fds", rawOf(std::uint32_t(8), std::uint32_t(16), std::uint32_t(0), std::uint32_t(0), std::int32_t(0), std::int32_t(1)), true},
        {"flattened object longer than the payload", rawOf(std::uint32_t(8), std::uint32_t(16), std::uint32_t(0), std::uint32_t(0), std::int32_t(64), std::int32_t(0)), true},
    };
    for (const Case& c : cases) {
        std::string why;
        std::optional<parcel::Reader> reader = parcel::Reader::open(c.bytes, why);
        EXPECT_EQ(reader.has_value(), c.opens) << c.what;
        if (!reader) {
            EXPECT_FALSE(why.empty()) << c.what;
            continue;
        }
        EXPECT_FALSE(reader->flattened()) << c.what;
        EXPECT_FALSE(reader->int32()) << c.what << ": a failed read stays failed";
    }
}

// Follows one buffer through its life: created with a size, given memory, found by id, then freed.
// The refused calls in between must leave the entry as it was.
TEST(NvMap, HandlesIdsAndMemory) {
    nxserve::NvMapTable maps;
    EXPECT_FALSE(maps.create(0));
    const std::optional<std::uint32_t> handle = maps.create(0x2000);
    ASSERT_TRUE(handle);
    const std::uint32_t id = maps.byHandle(*handle)->id;
    // Handle and id are separate numbers, so code that passes one where the other belongs fails
    // instead of working by chance.
    EXPECT_NE(id, *handle);
    EXPECT_FALSE(maps.byId(id)) << "not allocated yet";
    EXPECT_FALSE(maps.alloc(*handle, 0, 0x1000, 0)) << "no memory";
    EXPECT_TRUE(maps.alloc(*handle, 0x40000, 0x1000, 0));
    EXPECT_FALSE(maps.alloc(*handle, 0x50000, 0x1000, 0)) << "allocated twice";
    EXPECT_EQ(maps.handleOf(id), handle);
    // The refused second allocation must not have moved the buffer to 0x50000.
    EXPECT_EQ(maps.byId(id)->address, 0x40000u);
    // Freeing hands back the entry that was removed, which is how the caller still learns its
    // size. After it neither the id nor the handle finds anything.
    EXPECT_EQ(maps.free(*handle)->size, 0x2000u);
    EXPECT_FALSE(maps.byId(id));
    EXPECT_FALSE(maps.free(*handle));
}

// Where the test's guest keeps what the requests point at.
constexpr std::uint64_t In = 0x10000;
// Replies land in a region apart from the requests, so the arguments stay as sent while the answer
// is written.
constexpr std::uint64_t Out = 0x20000;
// Holds both slots' pixels back to back: slot 0 at 0x100000 and slot 1 one FbSize further, at
// 0x1A8000.
constexpr std::uint64_t Frames = 0x100000;

constexpr u32 FbWidth = 448, FbHeight = 720;
// A row is 448 pixels of 2 bytes, 896 bytes. The 720 rows are rounded up to 768, six blocks of
// 128, so one frame takes 896 * 768 = 688128 bytes, more than the visible picture needs.
constexpr u32 FbStride = 896, FbSize = FbStride * 768;  // whole blocks of 128 rows

// Boots a simulated console for each test and speaks to the services as a client would: arguments
// are placed in guest memory at In, a request is sent on a session, and the answer is read from
// the returned words or from Out. The helpers build on each other: startUp yields the relay and
// layer that transact needs, and frameBuffers yields the nvmap id that graphicBuffer puts in a
// slot. In and Out are shared by the helpers, so an answer has to be read before the next request
// reuses them.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        servetest::bootConsole();
        smInitialize();
        root = servetest::openSession("vi:m");
        nv = servetest::openSession("nvdrv:a");
        // Only opening by name needs sm; the two sessions stay usable after it is closed.
        smExit();
        guest.region(In, 0x1000);
        guest.region(Out, 0x1000);
        guest.region(Frames, 2 * FbSize);
    }
    void TearDown() override {
        sessions.clear();
        root.reset();
        nxhost::Kernel::get().detachCurrentThread();
    }

    Answer send(nxserve::Session& session, const Ask& ask) { return servetest::send(server, session, guest, ask); }
    // Sends a command that answers with a new session. The session is found through the one handle
    // moved to the guest and is also kept in sessions. Any other number of moved handles gives
    // null, which callers have to check, as a function that returns a value cannot use ASSERT.
    std::shared_ptr<nxserve::Session> sub(nxserve::Session& session, std::uint32_t command, Bytes raw = {}) {
        const Answer a = send(session, {.command = command, .raw = std::move(raw)});
        EXPECT_EQ(a.result, 0u) << command << ": " << a.reply.error;
        if (a.moves.size() != 1) return nullptr;
        sessions.push_back(guest.held<nxserve::Session>(a.moves[0]));
        return sessions.back();
    }

    /** The library's start-up of the display, up to the layer's native window. */
    void startUp() {
        // The order matters: root gives the service, the service gives the three sub-sessions, and
        // the display's id is needed to make the layer whose window is opened last.
        service = sub(*root, 2, rawOf(std::uint32_t(1)));
        ASSERT_NE(service, nullptr);
        relay = sub(*service, 100);
        system = sub(*service, 101);
        manager = sub(*service, 102);
        ASSERT_TRUE(relay && system && manager);
        // The array is zero-filled after the text, and the same name is sent again when the
        // layer's window is opened.
        char name[0x40] = "Default";
        const Answer opened = send(*service, {.command = 1010, .raw = rawOf(name)});
        ASSERT_EQ(opened.result, 0u) << opened.reply.error;
        display = opened.out<u64>();
        const Answer made = send(*manager, {.command = 2010, .raw = rawOf(std::uint32_t(0), std::uint32_t(0), display, u64(0))});
        ASSERT_EQ(made.result, 0u) << made.reply.error;
        layer = made.out<u64>();
        const Answer window = send(*service, {.command = 2020, .raw = rawOf(name, layer, u64(0)), .sendPid = true, .b = {{Out, 0x100}}});
        ASSERT_EQ(window.result, 0u) << window.reply.error;
        // The window's parcel itself is left at Out, so a test that wants it must read it before
        // another request writes there.
        windowSize = window.out<u64>();
    }

    // Puts the argument at In and offers an output buffer of the same length at Out. Two results
    // come back: the service's own in result, and the driver's error in the first word, so a
    // refused ioctl still has result 0. The argument may not exceed the 0x100 bytes asked for
    // here.
    Answer ioctl(u32 fd, u32 request, const Bytes& arg) {
        std::memcpy(guest.region(In, 0x100).data(), arg.data(), arg.size());
        guest.region(Out, 0x100);
        return send(*nv, {.command = 1, .raw = rawOf(fd, request), .x = {{In, std::uint16_t(arg.size())}}, .b = {{Out, std::uint32_t(arg.size())}}});
    }
    template <class T>
    T outAt(std::uint64_t address) {
        // The guest's bytes are copied straight over the value, so T has to be a plain type such
        // as u32.
        T value{};
        guest.read(address, std::span(reinterpret_cast<std::uint8_t*>(&value), sizeof value));
        return value;
    }

    u32 openDevice(const char* path) {
        auto& bytes = guest.region(In, 0x100);
        // No terminating zero is copied; the buffer's length in the request says where the path
        // ends.
        std::memcpy(bytes.data(), path, std::strlen(path));
        const Answer a = send(*nv, {.command = 0, .a = {{In, std::uint32_t(std::strlen(path))}}});
        EXPECT_EQ(a.result, 0u) << a.reply.error;
        // The answer holds the fd in its first word and the driver's error in its second.
        EXPECT_EQ(a.out<u32>(4), 0u) << path;
        return a.out<u32>();
    }

    /** nvmap's buffer for both frames, as the library makes it; gives its id. */
    u32 frameBuffers() {
        // Initialize has to come before any open, which otherwise answers with error 3.
        const Answer init = send(*nv, {.command = 3, .raw = rawOf(u32(0x800000)), .copies = {0xFFFF8001, 0x55}});
        EXPECT_EQ(init.result, 0u) << init.reply.error;
        // This is the first device opened, and other tests count on its fd being 1.
        const u32 map = openDevice("/dev/nvmap");
        EXPECT_EQ(ioctl(map, 0xC0080101, rawOf(u32(2 * FbSize), u32(0))).out<u32>(), 0u);
        // The driver writes the handle into the argument's second word. It is read at once because
        // the next ioctl reuses Out.
        const u32 handle = outAt<u32>(Out + 4);
        // The buffer is backed by the guest's own memory at Frames, aligned to 0x20000, so what
        // the program writes there is what the display later reads.
        const Bytes alloc = rawOf(handle, u32(0), u32(1), u32(0x20000), u64(0), u64(Frames));
        EXPECT_EQ(ioctl(map, 0xC0200104, alloc).out<u32>(), 0u);
        EXPECT_EQ(ioctl(map, 0xC008010E, rawOf(u32(0), handle)).out<u32>(), 0u);
        // Here the id comes back in the first word, ahead of the handle that was sent.
        return outAt<u32>(Out);
    }

    /** A binder transaction on the layer's producer; the reply's payload after its header. */
    Answer transact(u32 code, const Bytes& rest, Bytes* reply = nullptr) {
        const Bytes request = requestParcel("android.gui.IGraphicBufferProducer", rest);
        // The longest request is the one that sets a graphic buffer: 16 bytes of header, 80 of
        // interface name and 16 + 364 of arguments make 476, well within the 0x400 here.
        std::memcpy(guest.region(In, 0x400).data(), request.data(), request.size());
        guest.region(Out, 0x400);
        // The layer's id doubles as the id of its binder.
        const Answer a = send(*relay, {.command = 3, .raw = rawOf(s32(layer), code, u32(0)),
                                       .x = {{In, std::uint16_t(request.size())}}, .b = {{Out, 0x400}}});
        // On a failed request the caller's reply is left untouched and may still hold an earlier
        // transaction's bytes, so the error has to be checked first.
        if (reply != nullptr && a.reply.result == 0) {
            const u32 size = outAt<u32>(Out), offset = outAt<u32>(Out + 4);
            reply->resize(size);
            guest.read(Out + offset, *reply);
        }
        return a;
    }

    /** The producer connected and both slots' buffers set, as the library's framebuffer leaves it. */
    void twoBuffersSet() {
        // An ASSERT inside a helper ends only that helper; this wrapper is what stops the caller
        // as well.
        ASSERT_NO_FATAL_FAILURE(startUp());
        const u32 nvmapId = frameBuffers();
        Bytes reply;
        ASSERT_EQ(transact(10, rawOf(s32(0), s32(2), s32(0)), &reply).reply.error, "");
        for (u32 slot = 0; slot < 2; slot++) ASSERT_EQ(transact(14, graphicBuffer(nvmapId, slot)).reply.error, "");
    }
    /** DEQUEUE_BUFFER's arguments as the library sends them for the framebuffer. */
    static Bytes dequeueArgs() { return rawOf(s32(1), FbWidth, FbHeight, s32(PIXEL_FORMAT_RGBA_4444), u32(0xB00)); }

    /** The graphic buffer of slot @p slot as the library's framebuffer configures it. */
    Bytes graphicBuffer(u32 nvmapId, u32 slot) {
        // Ten words of header come before the buffer's integers. The stride is given in pixels,
        // not bytes, and the last word, 0x51, must equal the number of integers that follow.
        std::vector<u32> words = {0x47424652, FbWidth, FbHeight, FbWidth, PIXEL_FORMAT_RGBA_4444, 0xB00, 42, 0, 0, 0x51};
        std::vector<u32> ints(0x51, 0);
        ints[0] = u32(-1);
        // This is the nvmap id, not the handle, which is a different number.
        ints[1] = nvmapId;
        ints[3] = 0xDAFFCAFF;
        ints[19] = 0xB0B0;  // the plane's unused handle word, before its offset
        // Both slots share one nvmap buffer and differ only in this offset: 0 for slot 0 and
        // 688128 for slot 1.
        ints[20] = slot * FbSize;
        words.insert(words.end(), ints.begin(), ints.end());
        // Slot, a flag that a buffer follows, then the flattened object's length and descriptor
        // count. The length is (10 + 81) * 4 = 364 bytes, already a multiple of four, so no
        // padding is added.
        Bytes flat = rawOf(s32(slot), s32(1), s32(words.size() * 4), s32(0));
        flat.insert(flat.end(), reinterpret_cast<std::uint8_t*>(words.data()),
                    reinterpret_cast<std::uint8_t*>(words.data()) + words.size() * 4);
        return flat;
    }

    // Members are destroyed in reverse order, so the server and the guest outlive the session
    // pointers declared below them.
    nxserve::Server server;
    servetest::Guest guest;
    std::shared_ptr<nxserve::Session> root, nv, service, relay, system, manager;
    std::vector<std::shared_ptr<nxserve::Session>> sessions;
    u64 display = 0, layer = 0, windowSize = 0;
};

TEST_F(DisplayTest, StartUpAsTheLibrarySendsIt) {
    ASSERT_NO_FATAL_FAILURE(startUp());
    nxhost::Display& d = nxhost::Console::get().display();

    // The native window: the producer's binder, which the library takes from the third word.
    Bytes window(windowSize);
    guest.read(Out, window);
    // The payload is 0x20 bytes from offset 0x10, which puts the empty objects part at 0x30, the
    // parcel's end. The layer's id is compared as a single byte, which holds for ids below 256.
    const Bytes want = {0x20, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x30, 0, 0, 0,
                        2, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(layer), 0, 0, 0, 0, 0, 0, 0,
                        'd', 'i', 's', 'p', 'd', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(window, want);

    const Answer vsync = send(*service, {.command = 5202, .raw = rawOf(display)});
    ASSERT_EQ(vsync.copies.size(), 1u) << vsync.reply.error;
    Handle displayEvent = 0;
    ASSERT_EQ(d.vsyncEvent(display, &displayEvent), 0u);
    // The guest gets its own handle to the display's event, not to a separate one, so both must
    // lead to the same kernel event.
    EXPECT_EQ(guest.held<nxserve::ReadableEvent>(vsync.copies[0])->kernelEvent(), displayEvent);
    guest.close(vsync.copies[0]);
    EXPECT_EQ(d.vsyncEvent(display, &displayEvent), 0u) << "the display's event outlives the program's handle";

    const Answer zmax = send(*system, {.command = 1202, .raw = rawOf(display)});
    ASSERT_EQ(zmax.result, 0u);
    struct Step {
        nxserve::Session* on;
        std::uint32_t command;
        Bytes raw;
    };
    // In the scaling request the zero after the mode fills four bytes, so the 64-bit layer id
    // starts at offset 8; the two floats of the position do the same.
    const Step steps[] = {
        {service.get(), 2101, rawOf(u32(ViScalingMode_FitToLayer), u32(0), layer)},
        {system.get(), 2205, rawOf(layer, s64(zmax.out<s64>()))},
        {system.get(), 2203, rawOf(layer, s64(480), s64(720))},
        {system.get(), 2201, rawOf(float(16), float(8), layer)},
    };
    for (const Step& s : steps) EXPECT_EQ(send(*s.on, {.command = s.command, .raw = s.raw}).result, 0u) << s.command;
    // The eight stacks are all different, and the layer must end up in each of them, which the
    // count of 8 further down checks.
    const ViLayerStack stacks[] = {
        ViLayerStack_Default,   ViLayerStack_Screenshot, ViLayerStack_Recording,           ViLayerStack_Arbitrary,
        ViLayerStack_LastFrame, ViLayerStack_Null,       ViLayerStack_ApplicationForDebug, ViLayerStack_Lcd,
    };
    for (ViLayerStack stack : stacks) {
        EXPECT_EQ(send(*manager, {.command = 6000, .raw = rawOf(u32(stack), u32(0), layer)}).result, 0u) << stack;
    }
    const std::optional<nxhost::LayerInfo> info = d.layer(layer);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->open);
    EXPECT_EQ(info->stacks.size(), 8u);
    EXPECT_EQ(info->z, s32(zmax.out<s64>()));
    EXPECT_EQ(info->width, 480);
    EXPECT_EQ(info->height, 720);
    EXPECT_EQ(info->x, 16.0f);
    EXPECT_EQ(info->scalingMode, u32(ViScalingMode_FitToLayer));

    EXPECT_NE(send(*manager, {.command = 6000, .raw = rawOf(u32(0), u32(0), layer + 99)}).result, 0u) << "no such layer";
}

// Goes through the whole path of a frame: dequeue a slot, request its buffer, write pixels into
// guest memory, queue the slot, then look at what the display last showed.
TEST_F(DisplayTest, FrameInGuestMemoryIsPresented) {
    ASSERT_NO_FATAL_FAILURE(startUp());
    const u32 nvmapId = frameBuffers();
    EXPECT_EQ(send(*relay, {.command = 1, .raw = rawOf(s32(layer), s32(1), s32(0))}).result, 0u);
    const Answer event = send(*relay, {.command = 2, .raw = rawOf(s32(layer), u32(0x0f))});
    ASSERT_EQ(event.copies.size(), 1u) << event.reply.error;
    // The event is signalled before anything has been queued, so a program that waits on it ahead
    // of its first dequeue is not held up.
    EXPECT_TRUE(nxhost::Kernel::get().isSignalled(guest.held<nxserve::ReadableEvent>(event.copies[0])->kernelEvent()));

    Bytes reply;
    ASSERT_EQ(transact(10, rawOf(s32(0), s32(2), s32(0)), &reply).reply.error, "");
    EXPECT_EQ(reply.size(), 20u) << "the queue's output and the status";
    for (u32 slot = 0; slot < 2; slot++) {
        const Answer set = transact(14, graphicBuffer(nvmapId, slot));
        ASSERT_EQ(set.reply.result, 0u) << set.reply.error;
    }
    nxhost::Display& d = nxhost::Console::get().display();
    // Three frames over two slots use slots 0, 1, 0, so the last one shows that a slot can be
    // filled and presented again.
    for (u32 frame = 0; frame < 3; frame++) {
        ASSERT_EQ(transact(3, rawOf(s32(1), FbWidth, FbHeight, s32(PIXEL_FORMAT_RGBA_4444), u32(0xB00)), &reply).reply.error, "");
        // Slot, a flag, the length and descriptor count of the fence, its 36 bytes and the status:
        // 56 bytes in all.
        ASSERT_EQ(reply.size(), 4u + 4 + 8 + 36 + 4);
        const s32 slot = s32(reply[0]);
        EXPECT_EQ(slot, s32(frame % 2));
        EXPECT_EQ(reply.back(), 0) << "status";
        ASSERT_EQ(transact(1, rawOf(slot), &reply).reply.error, "");

        // The program draws into the slot's part of the nvmap buffer.
        Bytes pixels(FbSize);
        // The terms keep frames and pages apart. Byte 0 is 0, 31 and 62 in the three frames. As i
        // * 7 alone repeats every 256 bytes, the i / 4096 term is needed to make one page differ
        // from the next, so a misplaced page is noticed.
        for (std::size_t i = 0; i < pixels.size(); i++) pixels[i] = std::uint8_t(i * 7 + frame * 31 + i / 4096);
        guest.write(Frames + u64(slot) * FbSize, pixels);
        const Bytes input(0x54, 0);
        Bytes queued = rawOf(slot, s32(input.size()), s32(0));
        queued.insert(queued.end(), input.begin(), input.end());
        ASSERT_EQ(transact(7, queued, &reply).reply.error, "");

        const std::optional<nxhost::PresentedFrame> shown = d.lastFrame(layer);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->serial, frame + 1);
        EXPECT_EQ(shown->width, FbWidth);
        // Compares the raw block-ordered bytes in full, including the rows past 720 that the
        // picture does not show.
        EXPECT_EQ(*shown->pixels, pixels);
        const std::optional<nxhost::Image> seen = nxhost::frameImage(*shown);
        const std::optional<nxhost::Image> drawn = nxhost::detileRgba4444(pixels.data(), pixels.size(), FbWidth, FbHeight, FbStride);
        ASSERT_TRUE(seen && drawn);
        EXPECT_EQ(seen->rgba, drawn->rgba);
    }
    EXPECT_EQ(transact(11, rawOf(s32(2)), &reply).reply.error, "");

    // Connected again, as the library does for a framebuffer made anew: the layer shows it.
    ASSERT_EQ(transact(10, rawOf(s32(0), s32(2), s32(0)), &reply).reply.error, "");
    ASSERT_EQ(transact(14, graphicBuffer(nvmapId, 0)).reply.error, "");
    // A zero flag with no object after it clears the slot, which leaves slot 1 as the only one
    // with a buffer once the next call has set it.
    ASSERT_EQ(transact(14, rawOf(s32(0), s32(0))).reply.error, "") << "the slot's buffer taken away";
    ASSERT_EQ(transact(14, graphicBuffer(nvmapId, 1)).reply.error, "");
    ASSERT_EQ(transact(3, rawOf(s32(1), FbWidth, FbHeight, s32(PIXEL_FORMAT_RGBA_4444), u32(0xB00)), &reply).reply.error, "");
    const Bytes input = rawOf(s32(0x54), s32(0)) + Bytes(0x54, 0);
    // Queues whichever slot the dequeue gave instead of assuming a number.
    ASSERT_EQ(transact(7, rawOf(s32(reply[0])) + input, &reply).reply.error, "");
    // The count of shown frames belongs to the layer and goes on from 3 across the disconnect.
    EXPECT_EQ(d.lastFrame(layer)->serial, 4u);
}

TEST_F(DisplayTest, NvdrvAnswersTheLibrarysIoctls) {
    const Answer early = send(*nv, {.command = 0, .a = {{In, 10}}});
    EXPECT_EQ(early.out<u32>(4), 3u) << "opened before Initialize: NotInitialized";
    const u32 nvmapId = frameBuffers();
    const u32 map = 1, ctrl = openDevice("/dev/nvhost-ctrl");
    EXPECT_NE(ctrl, map);
    // The simulated nvmap's ids lie 0x10000 above their handles, which lets the test get the
    // handle back from the id.
    const u32 handle = nvmapId - 0x10000;
    struct Case {
        const char* what;
        u32 fd, request;
        Bytes arg;
        u32 error;
        Bytes back;  // the argument as the driver writes it back; empty: not checked
    };
    // The cases run in order on one buffer, so FREE has to come after those that look it up, and
    // the second FREE relies on the first. The wrong-size case asks for CREATE with 12 bytes where
    // it takes 8.
    const Case cases[] = {
        {"FROM_ID finds the handle", map, 0xC0080103, rawOf(nvmapId, u32(0)), 0, rawOf(nvmapId, handle)},
        {"FROM_ID of no buffer", map, 0xC0080103, rawOf(u32(7), u32(0)), 4, {}},
        {"PARAM size", map, 0xC00C0109, rawOf(handle, u32(1), u32(0)), 0, rawOf(handle, u32(1), u32(2 * FbSize))},
        {"PARAM alignment", map, 0xC00C0109, rawOf(handle, u32(2), u32(0)), 0, rawOf(handle, u32(2), u32(0x20000))},
        {"PARAM of no kind the driver has", map, 0xC00C0109, rawOf(handle, u32(9), u32(0)), 4, {}},
        {"CREATE of nothing", map, 0xC0080101, rawOf(u32(0), u32(0)), 4, {}},
        {"an argument of the wrong size", map, 0xC00C0101, rawOf(u32(8), u32(0), u32(0)), 4, {}},
        {"SYNCPT_READ", ctrl, 0xC0080014, rawOf(u32(5), u32(0)), 0, rawOf(u32(5), u32(0))},
        {"EVENT_WAIT is reached", ctrl, 0xC010001D, rawOf(u32(5), u32(1), s32(-1), u32(9)), 0, rawOf(u32(5), u32(1), s32(-1), u32(9))},
        {"EVENT_REGISTER", ctrl, 0xC004001F, rawOf(u32(3)), 0, {}},
        {"a closed fd", 9, 0xC0080014, rawOf(u32(5), u32(0)), 4, {}},
        {"FREE gives the buffer back", map, 0xC0180105, rawOf(handle, u32(0), u64(0), u32(0), u32(0)), 0,
         rawOf(handle, u32(0), u64(Frames), u32(2 * FbSize), u32(0))},
        {"FREE twice", map, 0xC0180105, rawOf(handle, u32(0), u64(0), u32(0), u32(0)), 4, {}},
    };
    for (const Case& c : cases) {
        const Answer a = ioctl(c.fd, c.request, c.arg);
        // Even a refused ioctl or a closed fd is a successful request to the service; only the
        // driver's error word differs.
        ASSERT_EQ(a.result, 0u) << c.what << ": " << a.reply.error;
        EXPECT_EQ(a.out<u32>(), c.error) << c.what;
        if (c.back.empty()) continue;
        Bytes back(c.back.size());
        guest.read(Out, back);
        EXPECT_EQ(back, c.back) << c.what;
    }
    const Answer event = send(*nv, {.command = 4, .raw = rawOf(ctrl, u32(0x10000001))});
    ASSERT_EQ(event.copies.size(), 1u) << event.reply.error;
    EXPECT_TRUE(nxhost::Kernel::get().isSignalled(guest.held<nxserve::ReadableEvent>(event.copies[0])->kernelEvent()));
    EXPECT_EQ(send(*nv, {.command = 2, .raw = rawOf(ctrl)}).out<u32>(), 0u);
    EXPECT_EQ(send(*nv, {.command = 2, .raw = rawOf(ctrl)}).out<u32>(), 4u) << "closed twice";
}

TEST_F(DisplayTest, ProducerStatusesAsTheLibraryReadsThem) {
    ASSERT_NO_FATAL_FAILURE(twoBuffersSet());
    Bytes reply;
    // The queue's input is 0x54 zero bytes, sent as a flattened object with its length and no
    // descriptors.
    const Bytes noInput = rawOf(s32(0x54), s32(0)) + Bytes(0x54, 0);
    struct Case {
        const char* what;
        u32 code;
        Bytes rest;
        Bytes reply;  // the payload after the parcel's header
    };
    // The cases share one queue and depend on their order. The first dequeue holds slot 0, so a
    // second answers -11 although slot 1 is free; cancelling slot 0 allows dequeuing again, and
    // after the disconnect the same request answers -22. An empty reply means the bytes are not
    // compared.
    const Case cases[] = {
        {"QUERY width", 9, rawOf(s32(0)), rawOf(s32(FbWidth), s32(0))},
        {"QUERY format", 9, rawOf(s32(2)), rawOf(s32(PIXEL_FORMAT_RGBA_4444), s32(0))},
        {"QUERY of nothing it answers", 9, rawOf(s32(77)), rawOf(s32(0), s32(-22))},
        {"QUEUE of a slot not dequeued", 7, rawOf(s32(1)) + noInput, rawOf(u32(0), u32(0), u32(0), u32(0), s32(-22))},
        {"REQUEST of a slot with no buffer", 1, rawOf(s32(2)), rawOf(s32(0), s32(-22))},
        {"DEQUEUE", 3, dequeueArgs(), {}},
        {"DEQUEUE while one is held would block", 3, dequeueArgs(), rawOf(s32(-1), s32(0), s32(-11))},
        {"CANCEL gives it back", 8, rawOf(s32(0)) + rawOf(s32(36), s32(0)) + Bytes(36, 0), {}},
        {"DEQUEUE after the cancel takes the next", 3, dequeueArgs(), {}},
        {"DISCONNECT", 11, rawOf(s32(2)), rawOf(s32(0))},
        {"DEQUEUE once disconnected", 3, dequeueArgs(), rawOf(s32(-1), s32(0), s32(-22))},
    };
    for (const Case& c : cases) {
        const Answer a = transact(c.code, c.rest, &reply);
        // A negative status travels inside the reply's payload, so the transaction itself still
        // succeeds.
        ASSERT_EQ(a.reply.result, 0u) << c.what << ": " << a.reply.error;
        if (!c.reply.empty()) {
            EXPECT_EQ(reply, c.reply) << c.what;
        }
    }
    // Two slots were dequeued in turn and one was cancelled, and neither step may show a picture.
    EXPECT_EQ(nxhost::Console::get().display().lastFrame(layer), std::nullopt) << "nothing was queued";
    const Answer stray = send(*relay, {.command = 2, .raw = rawOf(s32(layer + 50), u32(0x0f))});
    EXPECT_EQ(stray.reply.error, "IHOSBinderDriverRelay#2 GetNativeHandle: binder " + std::to_string(layer + 50) +
                                     " is no open layer's");
}

// The library asks again for as long as a dequeue would block; a buffer the stand-in's framebuffer
// does not give is not coming, so the dequeue fails and the program's own error path takes it.
TEST_F(DisplayTest, DequeueFailsWhenTheFramebufferGivesNoBuffer) {
    ASSERT_NO_FATAL_FAILURE(twoBuffersSet());
    // The rule is added after both buffers are set and covers a single call, so it strikes the
    // first dequeue below and no other.
    nxhost::Console::get().faults().add(nxhost::FaultRule{"framebufferBegin", "", 1, false, nxhost::InjectedFailure});
    Bytes reply;
    const Answer failed = transact(3, dequeueArgs(), &reply);
    ASSERT_EQ(failed.reply.result, 0u) << failed.reply.error;
    EXPECT_EQ(failed.reply.error, "") << "the console's answer, nothing the simulation lacks";
    // The status has to differ from -11, which would make the library ask again without end.
    EXPECT_EQ(reply, rawOf(s32(-1), s32(0), s32(-12))) << "no memory, not would block";
    ASSERT_EQ(transact(3, dequeueArgs(), &reply).reply.error, "");
    EXPECT_EQ(reply.size(), 4u + 4 + 8 + 36 + 4);
    EXPECT_EQ(reply.back(), 0) << "the next dequeue, the rule spent, is given its buffer";
}

TEST_F(DisplayTest, UnansweredRequestsAreNamed) {
    ASSERT_NO_FATAL_FAILURE(startUp());
    // The id is not used, but the call initializes nvdrv and opens nvmap as fd 1, which the ioctl
    // case needs. The buffers are not set on the queue, so the dequeue case meets it empty.
    const u32 nvmapId = frameBuffers();
    (void)nvmapId;
    struct Case {
        const char* what;
        // Held as a function so that each request is made only when its turn comes in the loop, as
        // they share the memory at In and Out.
        std::function<Answer()> send;
        std::string error;
    };
    const Case cases[] = {
        {"an unknown transaction", [&] { return transact(2, rawOf(s32(3))); },
         "IHOSBinderDriverRelay#3 TransactParcelAuto: the simulated console does not answer IGraphicBufferProducer "
         "transaction 2 (SET_BUFFER_COUNT)"},
        {"a dequeue before any buffer", [&] { return transact(3, rawOf(s32(1), FbWidth, FbHeight, s32(1), u32(0))); },
         "IHOSBinderDriverRelay#3 TransactParcelAuto: DEQUEUE_BUFFER on a queue with no buffers set"},
        {"a device the console lacks", [&] {
             auto& bytes = guest.region(In, 0x100);
             // The 15 bytes are the path without its terminating zero, matching the length sent in
             // the request.
             std::memcpy(bytes.data(), "/dev/nvhost-gpu", 15);
             return send(*nv, {.command = 0, .a = {{In, 15}}});
         },
         "nvdrv#0 Open: the simulated console has no device \"/dev/nvhost-gpu\""},
        {"an ioctl nvmap lacks", [&] { return ioctl(1, 0xC0040199, rawOf(u32(0))); },
         "nvdrv#1 Ioctl: the simulated console does not answer ioctl 0xC0040199 of /dev/nvmap"},
    };
    // The whole text is compared, so a change to the wording of these errors has to be made here
    // too.
    for (const Case& c : cases) EXPECT_EQ(c.send().reply.error, c.error) << c.what;
}

}  // namespace
