// The ports a program connects to by name, and the requests on their sessions (not answered yet:
// the run ends naming the session).
#include <cstdio>
#include <cstring>

#include "nxemu/kernel_results.hpp"
#include "svc_table.hpp"

namespace nxemu::svc {

namespace {
/** A port's name with its terminator, as the kernel reads it. */
constexpr size_t PortNameSize = 12;
const char* const NamedPorts[] = {"sm:"};
}  // namespace

void connectToNamedPort(SvcCall& c) {
    char name[PortNameSize] = {};
    // The name is read a byte at a time up to its end, as far as the program's memory goes.
    size_t length = 0;
    for (; length < PortNameSize; length++) {
        if (!c.process.read(c.regs[1] + length, &name[length], 1)) return c.result(KERNELRESULT(InvalidPointer));
        if (name[length] == '\0') break;
    }
    if (length == PortNameSize) return c.result(KERNELRESULT(OutOfRange));
    bool known = false;
    for (const char* port : NamedPorts) known = known || std::strcmp(port, name) == 0;
    if (!known) return c.result(KERNELRESULT(NotFound));
    std::lock_guard lk(c.process.mutex());
    HandleEntry e;
    e.kind = HandleKind::Session;
    e.port = name;
    auto handle = c.process.handles().add(e);
    if (!handle) return c.result(KERNELRESULT(OutOfHandles));
    c.regs[1] = *handle;
    c.result(0);
}

void sendSyncRequest(SvcCall& c) {
    const u32 handle = u32(c.regs[0]);
    std::string port;
    {
        std::lock_guard lk(c.process.mutex());
        HandleEntry* e = c.process.handles().find(handle, HandleKind::Session);
        if (e == nullptr) return c.result(KERNELRESULT(InvalidHandle));
        port = e->port;
    }
    char what[160];
    std::snprintf(what, sizeof what, "svcSendSyncRequest on session 0x%X (%s): no service answers requests yet", handle,
                  port.c_str());
    c.process.crash(CRASHRESULT(UndefinedSystemCall), what);
}

}  // namespace nxemu::svc
