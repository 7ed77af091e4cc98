// nvdrv: the devices a program's display buffers need. nvmap hands out handles to guest memory
// that the display's binder later finds by id; nvhost-ctrl answers the fences as reached, since
// the simulated display draws nothing on a GPU that a fence would wait for.
#include <switch.h>

#include <cstring>
#include <map>
#include <string>

#include "call.hpp"
#include "nxhost/kernel.hpp"

namespace nxserve {

namespace {

// The driver's own error words, answered in the raw output beside a successful result.
constexpr u32 NvSuccess = 0;
constexpr u32 NvNotImplemented = 1;
constexpr u32 NvNotSupported = 2;
constexpr u32 NvNotInitialized = 3;
constexpr u32 NvBadParameter = 4;

// nvmap's PARAM queries.
constexpr u32 ParamSize = 1;
constexpr u32 ParamAlignment = 2;
constexpr u32 ParamKind = 5;

enum class Device { NvMap, NvHostCtrl };

class NvDrv : public Object {
public:
    explicit NvDrv(std::string name) : Object(std::move(name)) {}
    bool initialized = false;
    u32 transferMemorySize = 0;
    std::map<u32, Device> fds;
    u32 nextFd = 1;
};

/** The number of an ioctl without its direction and size: type << 8 | number. */
constexpr u32 numberOf(u32 request) { return request & 0xFFFF; }
constexpr u32 sizeOf(u32 request) { return (request >> 16) & 0x3FFF; }

std::string hex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

/** One ioctl's argument, read and written back as the library's struct lays it out. */
struct Argument {
    std::vector<std::uint8_t> bytes;

    template <class T>
    bool as(T& value) const {
        if (bytes.size() != sizeof value) return false;
        std::memcpy(&value, bytes.data(), sizeof value);
        return true;
    }
    template <class T>
    void set(const T& value) {
        bytes.resize(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
    }
};

u32 nvmapIoctl(NvMapTable& maps, u32 number, Argument& arg) {
    switch (number) {
        case 0x0101: {  // CREATE
            struct { u32 size, handle; } a{};
            if (!arg.as(a)) return NvBadParameter;
            const std::optional<u32> handle = maps.create(a.size);
            if (!handle) return NvBadParameter;
            a.handle = *handle;
            arg.set(a);
            return NvSuccess;
        }
        case 0x0103: {  // FROM_ID
            struct { u32 id, handle; } a{};
            if (!arg.as(a)) return NvBadParameter;
            const std::optional<u32> handle = maps.handleOf(a.id);
            if (!handle) return NvBadParameter;
            a.handle = *handle;
            arg.set(a);
            return NvSuccess;
        }
        case 0x0104: {  // ALLOC
            struct { u32 handle, heapmask, flags, align; u8 kind; u8 pad[7]; u64 address; } a{};
            if (!arg.as(a)) return NvBadParameter;
            return maps.alloc(a.handle, a.address, a.align, a.kind) ? NvSuccess : NvBadParameter;
        }
        case 0x0105: {  // FREE
            struct { u32 handle, pad; u64 address; u32 size, flags; } a{};
            if (!arg.as(a)) return NvBadParameter;
            const std::optional<NvMapBuffer> was = maps.free(a.handle);
            if (!was) return NvBadParameter;
            a.address = was->address;
            a.size = was->size;
            a.flags = 0;  // freed now: no other reference holds it
            arg.set(a);
            return NvSuccess;
        }
        case 0x0109: {  // PARAM
            struct { u32 handle, param, result; } a{};
            if (!arg.as(a)) return NvBadParameter;
            const std::optional<NvMapBuffer> buffer = maps.byHandle(a.handle);
            if (!buffer) return NvBadParameter;
            switch (a.param) {
                case ParamSize: a.result = buffer->size; break;
                case ParamAlignment: a.result = buffer->align; break;
                case ParamKind: a.result = buffer->kind; break;
                default: return NvBadParameter;
            }
            arg.set(a);
            return NvSuccess;
        }
        case 0x010E: {  // GET_ID
            struct { u32 id, handle; } a{};
            if (!arg.as(a)) return NvBadParameter;
            const std::optional<NvMapBuffer> buffer = maps.byHandle(a.handle);
            if (!buffer) return NvBadParameter;
            a.id = buffer->id;
            arg.set(a);
            return NvSuccess;
        }
        default:
            return NvNotImplemented;
    }
}

u32 ctrlIoctl(u32 number, Argument& arg) {
    switch (number) {
        case 0x0014: {  // SYNCPT_READ: every syncpoint stands where its fences wait for
            struct { u32 id, value; } a{};
            if (!arg.as(a)) return NvBadParameter;
            arg.set(a);
            return NvSuccess;
        }
        case 0x0016:  // SYNCPT_WAIT
        case 0x001C:  // EVENT_SIGNAL
        case 0x001F:  // EVENT_REGISTER
        case 0x0020:  // EVENT_UNREGISTER
            return NvSuccess;
        case 0x001D:  // EVENT_WAIT: reached already, the value given back as it came
            return sizeOf(0xC010001D) == arg.bytes.size() ? NvSuccess : NvBadParameter;
        default:
            return NvNotImplemented;
    }
}

void open(Call& call) {
    auto& drv = call.as<NvDrv>();
    const nxipc::Buffer* path = call.buffer(nxipc::BufferTransfer::Mapped, nxipc::BufferDirection::In);
    if (path == nullptr) return;
    std::string name(std::size_t(std::min<std::uint64_t>(path->size, 0x100)), '\0');
    if (!call.read(path->address, std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size()))) return;
    name.resize(strnlen(name.c_str(), name.size()));
    struct { u32 fd, error; } out{0, NvSuccess};
    if (!drv.initialized) {
        out.error = NvNotInitialized;
    } else if (name == "/dev/nvmap" || name == "/dev/nvhost-ctrl") {
        out.fd = drv.nextFd++;
        drv.fds[out.fd] = name == "/dev/nvmap" ? Device::NvMap : Device::NvHostCtrl;
    } else {
        out.error = NvNotSupported;
        call.report("the simulated console has no device \"" + name + "\"");
    }
    call.response.out(out);
}

void ioctl(Call& call) {
    auto& drv = call.as<NvDrv>();
    struct { u32 fd, request; } in{};
    if (!call.in(in)) return;
    auto device = drv.fds.find(in.fd);
    if (device == drv.fds.end()) {
        call.response.out(NvBadParameter);
        return;
    }
    Argument arg;
    arg.bytes.assign(sizeOf(in.request), 0);
    const nxipc::Buffer* given = call.autoSelected(nxipc::BufferDirection::In);
    if (in.request & 0x40000000) {  // written by the client
        if (given == nullptr || given->size < arg.bytes.size()) {
            call.refuse(NotAnswered, "ioctl " + hex(in.request) + " sends no argument of its " +
                                         std::to_string(arg.bytes.size()) + " bytes");
            return;
        }
        if (!call.read(given->address, arg.bytes)) return;
    }
    const bool map = device->second == Device::NvMap;
    const u32 error = map ? nvmapIoctl(call.server.nvmaps(), numberOf(in.request), arg)
                          : ctrlIoctl(numberOf(in.request), arg);
    if (error == NvNotImplemented) {
        call.report(std::string("the simulated console does not answer ioctl ") + hex(in.request) + " of " +
                    (map ? "/dev/nvmap" : "/dev/nvhost-ctrl"));
    }
    const nxipc::Buffer* back = call.autoSelected(nxipc::BufferDirection::Out);
    if (error == NvSuccess && (in.request & 0x80000000) != 0 && back != nullptr) {
        const std::size_t size = std::min<std::size_t>(std::size_t(back->size), arg.bytes.size());
        if (!call.write(back->address, std::span(arg.bytes.data(), size))) return;
    }
    call.response.out(error);
}

void initialize(Call& call) {
    u32 size = 0;
    if (!call.in(size)) return;
    // The process and the transfer memory; the simulation backs nothing with the memory.
    if (call.request.copyHandles.size() < 2) {
        call.refuse(NotAnswered, "it sends " + std::to_string(call.request.copyHandles.size()) +
                                     " handles, not the process and the transfer memory");
        return;
    }
    auto& drv = call.as<NvDrv>();
    drv.initialized = true;
    drv.transferMemorySize = size;
    call.response.out(NvSuccess);
}

void close(Call& call) {
    u32 fd = 0;
    if (!call.in(fd)) return;
    call.response.out(call.as<NvDrv>().fds.erase(fd) != 0 ? NvSuccess : NvBadParameter);
}

void queryEvent(Call& call) {
    struct { u32 fd, event; } in{};
    if (!call.in(in)) return;
    // The fences are reached before anyone waits: an event that is set and stays set.
    auto& kernel = nxhost::Kernel::get();
    const Handle event = kernel.createEvent(false);
    kernel.signal(event);
    if (call.giveEvent(std::make_shared<ReadableEvent>(event))) call.response.out(NvSuccess);
}

}  // namespace

std::shared_ptr<Object> openNvdrv() { return std::make_shared<NvDrv>("nvdrv"); }

void addNvdrv(Registry& registry) {
    registry.add("nvdrv", 0, "Open", open);
    registry.add("nvdrv", 1, "Ioctl", ioctl);
    registry.add("nvdrv", 2, "Close", close);
    registry.add("nvdrv", 3, "Initialize", initialize);
    registry.add("nvdrv", 4, "QueryEvent", queryEvent);
    // The applet's resource user id: one client here, nothing to tell apart.
    registry.add("nvdrv", 8, "SetAruid", [](Call&) {});
}

}  // namespace nxserve
