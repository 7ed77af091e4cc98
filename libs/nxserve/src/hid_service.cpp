// hid and hid:sys: the applet resource and its shared memory, the controllers and the touch
// screen activated through the stand-in's operations, the system buttons' events.
#include <switch.h>

#include <algorithm>

#include "call.hpp"
#include "nxhost/input.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/results.hpp"
#include "nxserve/hid_memory.hpp"

namespace nxserve {

namespace {

class AppletResource : public Object {
public:
    AppletResource() : Object("IAppletResource"), input(std::make_shared<hidmem::InputMemory>()) {
        hidmem::track(input);
    }
    std::shared_ptr<hidmem::InputMemory> input;
};

struct U32Aruid {
    u32 value;
    u32 pad;
    u64 aruid;
};

/** The supported styles and players go to the stand-in's configuration together, as padConfigureInput sets them. */
void configure(std::optional<u32> players, std::optional<u32> styles) {
    const nxhost::InputDevice::PadConfig now = nxhost::Console::get().input().padConfig();
    padConfigureInput(players.value_or(now.maxPlayers), styles.value_or(now.styleSet));
}

void supportedIds(Call& call) {
    const nxipc::Buffer* buffer = call.buffer(nxipc::BufferTransfer::Pointer, nxipc::BufferDirection::In);
    if (buffer == nullptr) return;
    std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(buffer->size, 0x1000) / sizeof(u32) * sizeof(u32));
    if (!call.read(buffer->address, bytes)) return;
    u32 players = 0;
    for (std::size_t at = 0; at < bytes.size(); at += sizeof(u32)) {
        u32 id = 0;
        std::memcpy(&id, bytes.data() + at, sizeof id);
        if (!hidmem::npadEntry(id)) {
            call.response.fail(PLATFORM_RESULT(BadInput));
            return;
        }
        if (id <= HidNpadIdType_No8) players++;
    }
    configure(players, std::nullopt);
}

void buttonEvent(Call& call, Result (*acquire)(Event*, bool)) {
    Event event{};
    // The client clears its own end after a wait: the kernel's event stays set until then.
    const Result rc = acquire(&event, false);
    call.response.fail(rc);
    if (R_FAILED(rc)) return;
    call.giveEvent(std::make_shared<ReadableEvent>(event.revent));
}

}  // namespace

void addHid(Registry& registry) {
    registry.add("hid", 0, "CreateAppletResource", [](Call& call) { call.give(std::make_shared<AppletResource>()); });
    registry.add("IAppletResource", 0, "GetSharedMemoryHandle",
                 [](Call& call) { call.giveSharedMemory(call.as<AppletResource>().input->memory()); });
    registry.add("hid", 11, "ActivateTouchScreen", [](Call&) { hidInitializeTouchScreen(); });
    // The controllers are always active here: the front end's one controller is connected from boot.
    registry.add("hid", 103, "ActivateNpad", [](Call&) {});
    registry.add("hid", 109, "ActivateNpadWithRevision", [](Call&) {});
    registry.add("hid", 100, "SetSupportedNpadStyleSet", [](Call& call) {
        U32Aruid in{};
        if (call.in(in)) configure(std::nullopt, in.value);
    });
    registry.add("hid", 101, "GetSupportedNpadStyleSet",
                 [](Call& call) { call.response.out(u32(nxhost::Console::get().input().padConfig().styleSet)); });
    registry.add("hid", 102, "SetSupportedNpadIdType", supportedIds);
}

void addHidSystem(Registry& registry) {
    registry.add("hid:sys", 101, "AcquireHomeButtonEventHandle",
                 [](Call& call) { buttonEvent(call, hidsysAcquireHomeButtonEventHandle); });
    registry.add("hid:sys", 121, "AcquireSleepButtonEventHandle",
                 [](Call& call) { buttonEvent(call, hidsysAcquireSleepButtonEventHandle); });
    registry.add("hid:sys", 141, "AcquireCaptureButtonEventHandle",
                 [](Call& call) { buttonEvent(call, hidsysAcquireCaptureButtonEventHandle); });
    registry.add("hid:sys", 503, "EnableAppletToGetInput", [](Call& call) {
        struct {
            u8 permit;
            u8 pad[7];
            u64 aruid;
        } in{};
        if (call.in(in)) nxhost::Console::get().permissions().set(in.aruid, in.permit != 0);
    });
}

}  // namespace nxserve
