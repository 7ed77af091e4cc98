/*
 * Gives command handlers their view of one request: the buffers it sends, the guest memory behind
 * them, and the objects and handles that go back in the answer. A helper that cannot do its part
 * records a refusal and returns false or null, so the handler just returns. Handles created on the
 * way are noted in m_made, and closeMadeHandles uses that list to undo them when the answer cannot
 * be written. Registry::add ties a handler to whichever call is current when its command is
 * dispatched.
 */
#include "call.hpp"

#include <cinttypes>
#include <cstdio>

namespace nxserve {

namespace {

// Direction matters for mapped buffers alone: Pointer is X and Receive is C whatever direction is
// passed, while Mapped leaves the first switch and becomes A, B or, for InOut, W.
const char* transferName(nxipc::BufferTransfer transfer, nxipc::BufferDirection direction) {
    switch (transfer) {
        case nxipc::BufferTransfer::Pointer:
            return "X";
        case nxipc::BufferTransfer::Receive:
            return "C";
        case nxipc::BufferTransfer::Mapped:
            break;
    }
    switch (direction) {
        case nxipc::BufferDirection::In:
            return "A";
        case nxipc::BufferDirection::Out:
            return "B";
        case nxipc::BufferDirection::InOut:
            break;
    }
    return "W";
}

std::string range(std::uint64_t address, std::uint64_t size) {
    // The longest text is 45 characters, two 16-digit numbers plus the fixed parts, so 64 bytes
    // hold it with its NUL.
    char text[64];
    std::snprintf(text, sizeof text, "0x%" PRIx64 " (0x%" PRIx64 " bytes)", address, size);
    return text;
}

}  // namespace

// Null means the refusal is already recorded, so a caller returns without adding its own.
const nxipc::Buffer* Call::buffer(nxipc::BufferTransfer transfer, nxipc::BufferDirection direction, std::size_t nth) {
    const nxipc::Buffer* found = request.buffer(transfer, direction, nth);
    if (found == nullptr) refuse(NotAnswered, std::string("it sends no ") + transferName(transfer, direction) + " buffer");
    return found;
}

const nxipc::Buffer* Call::autoSelected(nxipc::BufferDirection direction) const {
    const auto pointer =
        direction == nxipc::BufferDirection::In ? nxipc::BufferTransfer::Pointer : nxipc::BufferTransfer::Receive;
    // The mapped buffer is tried first, and a descriptor of size 0 counts as absent. Unlike
    // buffer(), this records no refusal, so the caller must handle null itself.
    for (nxipc::BufferTransfer transfer : {nxipc::BufferTransfer::Mapped, pointer}) {
        const nxipc::Buffer* found = request.buffer(transfer, direction);
        if (found != nullptr && found->size != 0) return found;
    }
    return nullptr;
}

bool Call::path(char (&out)[FS_MAX_PATH]) {
    std::memset(out, 0, sizeof out);
    const nxipc::Buffer* given = buffer(nxipc::BufferTransfer::Pointer, nxipc::BufferDirection::In);
    if (given == nullptr) return false;
    // The client sends FS_MAX_PATH bytes; a shorter buffer is read as far as it goes, NUL after.
    const std::size_t size = given->size < sizeof out ? std::size_t(given->size) : sizeof out;
    return read(given->address, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out), size));
}

// Lets a handler turn down a bad range before it runs an operation whose effects could not be
// taken back.
bool Call::checkMapped(std::uint64_t address, std::uint64_t size) {
    if (m_memory.mapped(address, size)) return true;
    return refuse(InvalidCurrentMemory, "its buffer at " + range(address, size) + " lies outside the guest's memory");
}

bool Call::read(std::uint64_t address, std::span<std::uint8_t> out) {
    if (m_memory.read(address, out)) return true;
    return refuse(InvalidCurrentMemory, "its buffer at " + range(address, out.size()) + " lies outside the guest's memory");
}

bool Call::write(std::uint64_t address, std::span<const std::uint8_t> bytes) {
    if (m_memory.write(address, bytes)) return true;
    return refuse(InvalidCurrentMemory, "its buffer at " + range(address, bytes.size()) + " lies outside the guest's memory");
}

bool Call::give(std::shared_ptr<Object> made) {
    // In a domain the new object shares the existing session and is named by its id; only outside
    // one does it cost a handle.
    if (const std::shared_ptr<Domain>& domain = session.domain()) {
        response.object(domain->add(std::move(made)));
        return true;
    }
    return giveSession(std::make_shared<Session>(std::move(made)));
}

bool Call::giveSession(std::shared_ptr<Session> made) {
    const std::optional<std::uint32_t> handle = m_handles.addSession(std::move(made));
    if (!handle) return refuse(OutOfHandles, "the guest's handle table is full");
    // Noted as soon as it exists, so closeMadeHandles can close it if the answer fails later.
    m_made.push_back(*handle);
    response.move(*handle);
    return true;
}

bool Call::givePort(std::string_view name) {
    const std::optional<std::uint32_t> handle = m_handles.addPort(name);
    if (!handle) return refuse(OutOfHandles, "the guest's handle table is full");
    m_made.push_back(*handle);
    response.move(*handle);
    return true;
}

bool Call::giveCopy(const char* kind, const std::function<std::optional<std::uint32_t>(KernelHandles&)>& add) {
    // Only a table that also implements KernelHandles can hold these objects; with another one the
    // cast gives null and the request is refused.
    auto* table = dynamic_cast<KernelHandles*>(&m_handles);
    if (table == nullptr) return refuse(NotAnswered, std::string("the emulator's handle table holds no ") + kind);
    const std::optional<std::uint32_t> handle = add(*table);
    if (!handle) return refuse(OutOfHandles, "the guest's handle table is full");
    m_made.push_back(*handle);
    response.copy(*handle);
    return true;
}

bool Call::giveSharedMemory(std::shared_ptr<SharedMemory> memory) {
    // Capturing by reference and moving out is sound because giveCopy runs the function at most
    // once, before it returns.
    return giveCopy("shared memory", [&](KernelHandles& table) { return table.addSharedMemory(std::move(memory)); });
}

bool Call::giveEvent(std::shared_ptr<ReadableEvent> event) {
    return giveCopy("events", [&](KernelHandles& table) { return table.addEvent(std::move(event)); });
}

void Call::closeMadeHandles() {
    for (std::uint32_t handle : m_made) m_handles.close(handle);
    // Emptied so that a second call does not close the same numbers again, which might by then
    // belong to something else.
    m_made.clear();
    // Objects given in a domain are dropped with the answer that named them.
    if (const std::shared_ptr<Domain>& domain = session.domain()) {
        for (std::uint32_t id : response.objects) domain->objects.erase(id);
    }
}

void Registry::add(const std::string& interface, std::uint32_t id, std::string name, std::function<void(Call&)> run) {
    // The lambda keeps a reference to the pointer itself, not its value at registration or the
    // Registry. That pointer must outlive the table and point to the call being answered before
    // each dispatch.
    Call*& current = m_current;
    [[maybe_unused]] const bool added =
        m_table.add(interface, id, std::move(name),
                    [&current, run = std::move(run)](const nxipc::Request&, nxipc::Response&) { run(*current); });
}

}  // namespace nxserve
