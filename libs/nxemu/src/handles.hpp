#pragma once

// The process's handle table: one table for every kind of object, handles written as the console
// writes them (a slot and a serial number), and its two pseudo-handles.

#include <switch/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nxserve {
class Session;
class SharedMemory;
class ReadableEvent;
}

namespace nxemu {

struct GuestThread;

inline constexpr u32 CurrentThreadHandle = 0xFFFF8000;
inline constexpr u32 CurrentProcessHandle = 0xFFFF8001;

enum class HandleKind { Thread, WritableEvent, ReadableEvent, Session, ServerPort, TransferMemory, SharedMemory };

/**
 * An event of the simulated kernel, closed there once its last handle goes; or a service's
 * readable end, which closes the event itself.
 */
struct EventObject {
    explicit EventObject(Handle kernelEvent) : kernel(kernelEvent) {}
    explicit EventObject(std::shared_ptr<nxserve::ReadableEvent> served);
    ~EventObject();
    EventObject(const EventObject&) = delete;
    EventObject& operator=(const EventObject&) = delete;
    Handle kernel;
    std::shared_ptr<nxserve::ReadableEvent> served;
};

struct HandleEntry {
    HandleKind kind = HandleKind::Thread;
    GuestThread* thread = nullptr;
    std::shared_ptr<EventObject> event;
    std::shared_ptr<nxserve::Session> session;  ///< a session: the server's end
    std::string port;  ///< a server port: the name the program registered
    u64 address = 0;   ///< transfer memory: the range and the owner's permission meanwhile
    u64 size = 0;
    u32 permission = 0;
    std::shared_ptr<nxserve::SharedMemory> shared;
};

class HandleTable {
public:
    /** The handle of @p entry, or nothing when the table is full. */
    std::optional<u32> add(HandleEntry entry);
    /** The entry behind @p handle when it is of @p kind; nullptr when there is none. */
    HandleEntry* find(u32 handle, HandleKind kind);
    HandleEntry* find(u32 handle);
    /** Removes @p handle; what it was, or nothing when it was no handle. */
    std::optional<HandleEntry> remove(u32 handle);

    static constexpr size_t Capacity = 1024;

private:
    struct Slot {
        u32 serial = 0;  // 0: free
        HandleEntry entry;
    };
    std::vector<Slot> m_slots;
    u32 m_nextSerial = 1;
};

}  // namespace nxemu
