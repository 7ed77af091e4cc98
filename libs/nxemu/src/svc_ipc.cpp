// The ports a program connects to by name, and the requests on their sessions: each message read
// from the caller's command buffer, answered by the simulated console's services and written back.
#include <array>
#include <cstdio>
#include <memory>

#include "nxemu/kernel_results.hpp"
#include "nxserve/kernel_objects.hpp"
#include "nxserve/server.hpp"
#include "svc_table.hpp"

namespace nxemu::svc {

namespace {
/** A port's name with its terminator, as the kernel reads it. */
constexpr size_t PortNameSize = 12;
constexpr u64 PageSize = 0x1000;

/** The guest's memory as the services reach it: what the program itself could read or write. */
class Memory final : public nxserve::GuestMemory {
public:
    explicit Memory(Process& process) : m_process(process) {}
    bool mapped(u64 address, u64 size) const override {
        return size == 0 || m_process.memory().host(address, size) != nullptr;
    }
    bool read(u64 address, std::span<u8> out) const override {
        return m_process.read(address, out.data(), out.size());
    }
    bool write(u64 address, std::span<const u8> bytes) override {
        return m_process.write(address, bytes.data(), bytes.size());
    }

private:
    Process& m_process;
};

/** The handle table as the services fill it. Whatever an entry held is let go outside the lock. */
class Handles final : public nxserve::GuestHandles, public nxserve::KernelHandles {
public:
    explicit Handles(Process& process) : m_process(process) {}
    std::optional<u32> addSession(std::shared_ptr<nxserve::Session> session) override {
        HandleEntry e;
        e.kind = HandleKind::Session;
        e.session = session;
        std::lock_guard lk(m_process.mutex());
        return m_process.handles().add(std::move(e));
    }
    std::optional<u32> addPort(std::string_view name) override {
        HandleEntry e;
        e.kind = HandleKind::ServerPort;
        e.port = name;
        std::lock_guard lk(m_process.mutex());
        return m_process.handles().add(std::move(e));
    }
    std::optional<u32> addSharedMemory(std::shared_ptr<nxserve::SharedMemory> memory) override {
        HandleEntry e;
        e.kind = HandleKind::SharedMemory;
        e.shared = std::move(memory);
        std::lock_guard lk(m_process.mutex());
        return m_process.handles().add(e);
    }
    std::optional<u32> addEvent(std::shared_ptr<nxserve::ReadableEvent> event) override {
        HandleEntry e;
        e.kind = HandleKind::ReadableEvent;
        e.event = std::make_shared<EventObject>(std::move(event));
        // Copied in, so an event refused for a full table closes after the lock.
        std::lock_guard lk(m_process.mutex());
        return m_process.handles().add(e);
    }
    void close(u32 handle) override {
        std::optional<HandleEntry> gone;
        std::lock_guard lk(m_process.mutex());
        gone = m_process.handles().remove(handle);
    }

private:
    Process& m_process;
};

/** The request in the message at @p buffer on session @p handle, its answer written over it. */
void request(SvcCall& c, u64 buffer, u32 handle) {
    std::shared_ptr<nxserve::Session> session;
    {
        std::lock_guard lk(c.process.mutex());
        HandleEntry* e = c.process.handles().find(handle, HandleKind::Session);
        if (e == nullptr) return c.result(KERNELRESULT(InvalidHandle));
        session = e->session;
    }
    std::array<u8, nxipc::MessageSize> message{};
    if (!c.process.read(buffer, message.data(), message.size())) return c.result(KERNELRESULT(InvalidCurrentMemory));
    Memory memory(c.process);
    Handles handles(c.process);
    nxserve::Reply reply;
    {
        std::lock_guard served(c.process.serverMutex());
        // A close message ends the service's end; the handle stays until it is closed.
        if (session->closed()) {
            c.note = "request=none, the session was closed";
            return c.result(KERNELRESULT(SessionClosed));
        }
        nxserve::Server& server = c.process.server();
        c.note = "request=" + server.describe(*session, message);
        reply = server.handle(*session, message, memory, handles);
    }
    // What the simulated console does not answer ends the run: a made-up answer would hide it.
    const bool unanswered = reply.result == KERNELRESULT(NotImplemented);
    if (unanswered || (reply.result == 0 && !reply.error.empty())) {
        char what[64];
        std::snprintf(what, sizeof what, "svcSendSyncRequest on session 0x%X: ", handle);
        c.process.crash(unanswered ? reply.result : KERNELRESULT(NotImplemented), what + reply.error);
    }
    // The kernel's own refusals (a buffer outside the program's memory, a full handle table).
    if (reply.result != 0) return c.result(reply.result);
    if (!reply.closed && !c.process.write(buffer, message.data(), message.size())) {
        return c.result(KERNELRESULT(InvalidCurrentMemory));
    }
    c.result(0);
}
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
    nxserve::Connection connection;
    {
        std::lock_guard served(c.process.serverMutex());
        connection = c.process.server().connect(name);
    }
    // A port nobody has is the kernel's NotFound; a connection refused is its service's result.
    if (connection.session == nullptr) {
        return c.result(connection.error.empty() ? connection.result : KERNELRESULT(NotFound));
    }
    auto handle = Handles(c.process).addSession(std::move(connection.session));
    if (!handle) return c.result(KERNELRESULT(OutOfHandles));
    c.regs[1] = *handle;
    c.result(0);
}

void sendSyncRequest(SvcCall& c) { request(c, c.thread.tls, u32(c.regs[0])); }

void sendSyncRequestWithUserBuffer(SvcCall& c) {
    const u64 buffer = c.regs[0];
    const u64 size = c.regs[1];
    // The kernel takes whole pages of the program's own memory.
    if (buffer % PageSize != 0) return c.result(KERNELRESULT(InvalidAddress));
    if (size == 0 || size % PageSize != 0) return c.result(KERNELRESULT(InvalidSize));
    if (c.process.memory().host(buffer, size, true) == nullptr) return c.result(KERNELRESULT(InvalidCurrentMemory));
    request(c, buffer, u32(c.regs[2]));
}

}  // namespace nxemu::svc
