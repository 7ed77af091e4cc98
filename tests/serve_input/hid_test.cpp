// hid and hid:sys on a simulated console: the shared memory at the console's offsets after the
// front end's input is sampled, the controllers' configuration, the system buttons' events.
#include <gtest/gtest.h>
#include <switch.h>

#include <functional>

#include "call.hpp"
#include "guest.hpp"
#include "nxhost/console.hpp"
#include "nxhost/input.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/results.hpp"
#include "nxserve/hid_memory.hpp"

namespace {

namespace hidmem = nxserve::hidmem;
using servetest::Answer;
using servetest::Ask;
using servetest::rawOf;

// Sent in the raw input of the requests; the permission test also looks the answer up under it.
constexpr std::uint64_t Aruid = 0x7A;
// Where supportIds() puts its list in the guest's memory.
constexpr std::uint64_t IdsAddress = 0x10000;

// Copies the value out, so the offset need not be aligned for T; it must lie within the memory.
template <class T>
T at(const nxserve::SharedMemory& memory, std::size_t offset) {
    T value;
    std::memcpy(&value, memory.bytes().data() + offset, sizeof value);
    return value;
}

TEST(HidLayout, OffsetsAreTheConsoles) {
    struct Case {
        const char* what;
        std::size_t got;
        std::size_t want;
    };
    // The wanted values are written out as numbers, so a changed constant in hidmem shows here.
    // They fit together: a ring takes 0x20 + 17 * 0x30 = 0x350 bytes, so within an entry the
    // full-controller ring at 0x28 is followed by the handheld one at 0x378 and the dual one at
    // 0x6C8. Entry 8 starts at 0x31A00, which puts its handheld ring at 0x31D78.
    const Case cases[] = {
        {"player 1's full-controller ring", hidmem::npadLifo(0, hidmem::NpadStyle::FullKey), 0x9A28},
        {"player 8's entry", hidmem::npadEntryOffset(7), 0x9A00 + 7 * 0x5000},
        {"the handheld console's ring", hidmem::npadLifo(8, hidmem::NpadStyle::Handheld), 0x31D78},
        {"player 1's dual ring", hidmem::npadLifo(0, hidmem::NpadStyle::JoyDual), 0x9A00 + 0x6C8},
        {"the touch screen's second slot", hidmem::lifoEntry(hidmem::TouchScreen, 1, hidmem::TouchStateSize), 0x6B8},
        {"a controller ring's last slot", hidmem::lifoEntry(0, 16, hidmem::NpadStateSize), 0x20 + 16 * 0x30},
        {"the last entry ends within the memory", hidmem::npadEntryOffset(10), 0x9A00 + 10 * 0x5000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Entries are numbered from 0 to 9, so the offset of entry 10, 0x3BA00, is where the last one
    // ends.
    EXPECT_LE(hidmem::npadEntryOffset(10), hidmem::Size);

    // Players' ids are their entry numbers, while the handheld and other ids are 0x20 and 0x10 and
    // need mapping. The ids 8 and 0x21 lie just past player 8 and the handheld console, and have
    // no entry.
    const std::pair<std::uint32_t, std::optional<std::size_t>> ids[] = {
        {HidNpadIdType_No1, 0}, {HidNpadIdType_No8, 7}, {HidNpadIdType_Handheld, 8},
        {HidNpadIdType_Other, 9}, {8, std::nullopt},    {0x21, std::nullopt}};
    for (const auto& [id, entry] : ids) EXPECT_EQ(hidmem::npadEntry(id), entry) << "id " << id;
}

TEST(HidLayout, RingKeepsSixteenConsecutiveStates) {
    std::vector<std::uint8_t> memory(hidmem::NpadLifoSize);
    // The push number doubles as the buttons, so each state can be told apart when it is read
    // back. Twenty pushes into 17 slots make the ring wrap.
    for (std::uint64_t n = 1; n <= 20; n++) hidmem::pushNpad(memory, 0, {.buttons = n});
    auto word = [&](std::size_t offset) {
        std::uint64_t v;
        std::memcpy(&v, memory.data() + offset, 8);
        return v;
    };
    EXPECT_EQ(word(hidmem::LifoBufferCount), 17u);
    // One slot fewer than the ring has: the remaining one is the oldest, which the next push
    // overwrites.
    EXPECT_EQ(word(hidmem::LifoCount), 16u);
    const std::uint64_t tail = word(hidmem::LifoTail);
    // Push n lands in slot (n - 1) % 17, so the twentieth is in slot 2.
    EXPECT_EQ(tail, 19u % 17);
    // Newest to oldest as the reader walks them: sampling numbers one apart, each entry's two alike.
    for (std::uint64_t back = 0; back < 16; back++) {
        // Adding 17 before subtracting keeps the unsigned index from dropping below zero: from
        // tail 2, five back is (2 + 17 - 5) % 17 = 14, which holds push 15.
        const std::size_t entry = hidmem::lifoEntry(0, std::size_t((tail + 17 - back) % 17), hidmem::NpadStateSize);
        EXPECT_EQ(word(entry), 20 - back);
        EXPECT_EQ(word(entry + 8), 20 - back);
        EXPECT_EQ(word(entry + 8 + hidmem::NpadButtons), 20 - back);
    }
}

class HidServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        servetest::bootConsole();
        // sm is needed only while the services are opened; the sessions stay in use after
        // smExit().
        smInitialize();
        hid = servetest::openSession("hid");
        hidsys = servetest::openSession("hid:sys");
        smExit();
    }
    // Undoes the attachment made by bootConsole(), which the next test's SetUp() makes again on
    // this thread.
    void TearDown() override { nxhost::Kernel::get().detachCurrentThread(); }

    Answer send(nxserve::Session& session, const Ask& ask) { return servetest::send(server, session, guest, ask); }

    /** The memory the applet resource hands out, as the library asks for it at initialisation. */
    std::shared_ptr<nxserve::SharedMemory> sharedMemory() {
        // Takes two steps: hid answers with a moved handle to a new session, and that session
        // answers with a copied handle to the memory.
        const Answer made = send(*hid, {.command = 0, .raw = rawOf(Aruid), .sendPid = true});
        EXPECT_EQ(made.result, 0u);
        // A function that returns a value cannot use ASSERT, so it gives null and the callers
        // assert on that.
        if (made.moves.size() != 1) return nullptr;
        // The handle stays in the guest's table, which keeps the resource open until the guest is
        // replaced or destroyed.
        auto resource = guest.held<nxserve::Session>(made.moves[0]);
        const Answer memory = send(*resource, {.command = 0});
        EXPECT_EQ(memory.result, 0u);
        if (memory.copies.size() != 1) return nullptr;
        return guest.held<nxserve::SharedMemory>(memory.copies[0]);
    }

    Answer supportIds(std::vector<std::uint32_t> ids) {
        // The region is made anew for each list, so it is exactly as long as the ids: three of
        // them take 12 bytes.
        auto& region = guest.region(IdsAddress, ids.size() * 4);
        std::memcpy(region.data(), ids.data(), region.size());
        return send(*hid, {.command = 102,
                           .raw = rawOf(Aruid),
                           .sendPid = true,
                           .x = {{IdsAddress, std::uint16_t(ids.size() * 4)}}});
    }

    nxserve::Server server;
    servetest::Guest guest;
    std::shared_ptr<nxserve::Session> hid;
    std::shared_ptr<nxserve::Session> hidsys;
};

TEST_F(HidServiceTest, AppletResourceHandsOutTheConsolesMemory) {
    auto memory = sharedMemory();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->size(), 0x40000u);
    EXPECT_EQ(memory->permission(), nxserve::Permission::Read);
    // Shared memory is mapped in whole pages of 0x1000 bytes, so it has to start on one.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory->bytes().data()) % 0x1000, 0u);
    // The style stands at the very start of an entry and is set before any input is sampled or any
    // style is asked for.
    EXPECT_EQ(at<std::uint32_t>(*memory, hidmem::npadEntryOffset(0)), u32(HidNpadStyleTag_NpadFullKey));
    EXPECT_EQ(at<std::uint32_t>(*memory, hidmem::npadEntryOffset(8)), u32(HidNpadStyleTag_NpadHandheld));
}

TEST_F(HidServiceTest, InitialisationConfiguresTheStandInsControllers) {
    const std::uint32_t revision = 3, styles = HidNpadStyleSet_NpadStandard;
    // Fills the four bytes after the first value, so that the 64-bit id falls at offset 8.
    const std::uint32_t pad = 0;
    EXPECT_EQ(send(*hid, {.command = 109, .raw = rawOf(revision, pad, Aruid), .sendPid = true}).result, 0u);
    EXPECT_EQ(supportIds({HidNpadIdType_No1, 1, HidNpadIdType_Handheld}).result, 0u);
    EXPECT_EQ(send(*hid, {.command = 100, .raw = rawOf(styles, pad, Aruid), .sendPid = true}).result, 0u);
    const nxhost::InputDevice::PadConfig config = nxhost::Console::get().input().padConfig();
    EXPECT_TRUE(config.configured);
    // Three ids were supported, but the handheld one does not count as a player.
    EXPECT_EQ(config.maxPlayers, 2u);
    EXPECT_EQ(config.styleSet, styles);
    EXPECT_EQ(send(*hid, {.command = 101, .raw = rawOf(Aruid), .sendPid = true}).out<std::uint32_t>(), styles);

    // Checked before command 11 as well, to show that neither the boot nor the commands above turn
    // the touch screen on.
    EXPECT_FALSE(nxhost::Console::get().input().touchScreenInitialized());
    EXPECT_EQ(send(*hid, {.command = 11, .raw = rawOf(Aruid), .sendPid = true}).result, 0u);
    EXPECT_TRUE(nxhost::Console::get().input().touchScreenInitialized());
}

TEST_F(HidServiceTest, BadControllerIdsAreRefused) {
    // One bad id refuses the whole list, although the first is good: 9 lies between player 8 and
    // the next id in use.
    EXPECT_EQ(supportIds({HidNpadIdType_No1, 9}).result, PLATFORM_RESULT(BadInput));
    // An X buffer the guest has not mapped leaves the request unanswered.
    const Answer unmapped =
        send(*hid, {.command = 102, .raw = rawOf(Aruid), .sendPid = true, .x = {{0x900000, 8}}});
    // The refusal is of the message and not of the command, so it is found in reply.result.
    EXPECT_EQ(unmapped.reply.result, nxserve::InvalidCurrentMemory);
}

TEST_F(HidServiceTest, SampledInputLandsAtTheConsolesOffsets) {
    auto memory = sharedMemory();
    ASSERT_NE(memory, nullptr);
    ASSERT_EQ(send(*hid, {.command = 11, .raw = rawOf(Aruid), .sendPid = true}).result, 0u);
    nxhost::InputDevice& input = nxhost::Console::get().input();

    struct Case {
        const char* what;
        std::function<void()> give;
        std::uint64_t buttons;
        std::int32_t left[2];
        std::vector<hidmem::TouchPoint> touches;
    };
    // The steps build on each other: A stays held while the stick moves and the finger comes down,
    // so the order of the rows matters. A stick pushed right also reports a button of its own.
    const Case cases[] = {
        {"nothing held", [] {}, 0, {0, 0}, {}},
        {"A held", [&] { input.press(HidNpadButton_A); }, HidNpadButton_A, {0, 0}, {}},
        {"the left stick right", [&] { input.setStick(0, JOYSTICK_MAX, 0); },
         HidNpadButton_A | HidNpadButton_StickLRight, {JOYSTICK_MAX, 0}, {}},
        {"a finger down", [&] { input.touch({7, 100, 200}); }, HidNpadButton_A | HidNpadButton_StickLRight,
         {JOYSTICK_MAX, 0}, {{7, 100, 200}}},
        {"all let go",
         [&] {
             // Buttons, stick and touches are each let go by a call of their own.
             input.setButtons(0);
             input.setStick(0, 0, 0);
             input.clearTouches();
         },
         0, {0, 0}, {}},
    };
    // One sample is taken per row on a freshly booted console, so this equals both the ring's
    // count and the newest state's number. That holds for up to 16 rows, where the count stops
    // growing.
    std::uint64_t sampling = 0;
    for (const Case& c : cases) {
        c.give();
        hidmem::sampleAll();
        sampling++;
        // The same input must reach player 1's ring and the handheld console's.
        for (std::size_t lifo : {hidmem::npadLifo(0, hidmem::NpadStyle::FullKey),
                                 hidmem::npadLifo(8, hidmem::NpadStyle::Handheld)}) {
            const auto tail = at<std::uint64_t>(*memory, lifo + hidmem::LifoTail);
            // The tail is the slot of the newest entry; the 8 bytes skipped are the entry's own
            // sampling number, and the state follows.
            const std::size_t state = hidmem::lifoEntry(lifo, tail, hidmem::NpadStateSize) + 8;
            EXPECT_EQ(at<std::uint64_t>(*memory, lifo + hidmem::LifoCount), sampling) << c.what;
            EXPECT_EQ(at<std::uint64_t>(*memory, state), sampling) << c.what;
            EXPECT_EQ(at<std::uint64_t>(*memory, state + hidmem::NpadButtons), c.buttons) << c.what;
            EXPECT_EQ(at<std::int32_t>(*memory, state + hidmem::NpadSticks), c.left[0]) << c.what;
            EXPECT_EQ(at<std::int32_t>(*memory, state + hidmem::NpadSticks + 4), c.left[1]) << c.what;
            EXPECT_EQ(at<std::uint32_t>(*memory, state + hidmem::NpadAttributes), hidmem::NpadConnected) << c.what;
        }
        const auto tail = at<std::uint64_t>(*memory, hidmem::TouchScreen + hidmem::LifoTail);
        const std::size_t touch = hidmem::lifoEntry(hidmem::TouchScreen, tail, hidmem::TouchStateSize) + 8;
        EXPECT_EQ(at<std::uint64_t>(*memory, touch), sampling) << c.what;
        // Asserted, because the loop below reads as many points as the row has touches.
        ASSERT_EQ(at<std::int32_t>(*memory, touch + hidmem::TouchCount), std::int32_t(c.touches.size())) << c.what;
        for (std::size_t i = 0; i < c.touches.size(); i++) {
            const std::size_t point = touch + hidmem::TouchPoints + i * hidmem::TouchPointSize;
            EXPECT_EQ(at<std::uint32_t>(*memory, point + 0x0C), c.touches[i].finger) << c.what;
            EXPECT_EQ(at<std::uint32_t>(*memory, point + 0x10), c.touches[i].x) << c.what;
            EXPECT_EQ(at<std::uint32_t>(*memory, point + 0x14), c.touches[i].y) << c.what;
        }
    }
}

TEST_F(HidServiceTest, MemoryLetGoIsSampledNoMore) {
    auto memory = sharedMemory();
    ASSERT_NE(memory, nullptr);
    hidmem::sampleAll();
    // Taken after a sample with the memory still held, as the number to compare with.
    const std::uint64_t counted = nxhost::Console::get().input().samplingNumber();
    memory.reset();
    // The local pointer was one share; the handles in the guest's table keep the others, both the
    // memory's and that of the resource session. Sampling stops only when all are gone, so a new
    // guest takes the old one's place.
    guest = servetest::Guest{};
    hidmem::sampleAll();
    EXPECT_EQ(nxhost::Console::get().input().samplingNumber(), counted);
}

TEST_F(HidServiceTest, SystemButtonsSignalTheirEvents) {
    struct Case {
        std::uint32_t command;
        nxhost::SystemButton button;
    };
    for (const Case& c : {Case{101, nxhost::SystemButton::Home}, Case{121, nxhost::SystemButton::Sleep},
                          Case{141, nxhost::SystemButton::Capture}}) {
        const Answer answer = send(*hidsys, {.command = c.command, .raw = rawOf(Aruid), .sendPid = true});
        ASSERT_EQ(answer.result, 0u) << c.command;
        ASSERT_EQ(answer.copies.size(), 1u) << c.command;
        auto event = guest.held<nxserve::ReadableEvent>(answer.copies[0]);
        ASSERT_NE(event, nullptr);
        // Looked at before the press, so that the signal can only come from it. In the later
        // rounds it also shows that the buttons pressed earlier left this event alone.
        EXPECT_FALSE(nxhost::Kernel::get().isSignalled(event->kernelEvent())) << c.command;
        nxhost::Console::get().input().pressSystemButton(c.button);
        EXPECT_TRUE(nxhost::Kernel::get().isSignalled(event->kernelEvent())) << c.command;
    }
}

TEST_F(HidServiceTest, InputPermissionGoesToTheStandIn) {
    // Granted first and then withdrawn, so the second round has to change what the first one set.
    for (std::uint8_t permit : {1, 0}) {
        // Pads the single byte to eight, which puts the id at offset 8.
        const std::uint8_t pad[7] = {};
        const Answer answer = send(*hidsys, {.command = 503, .raw = rawOf(permit, pad, Aruid)});
        EXPECT_EQ(answer.result, 0u);
        EXPECT_EQ(nxhost::Console::get().permissions().permitted(Aruid), permit != 0);
    }
}

}  // namespace
