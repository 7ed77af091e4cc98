#pragma once

// One request being answered: what a command reads of it (raw input, buffers in guest memory),
// what it answers (raw output, new objects), and the refusal that leaves it unanswered.

#include <switch.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <nxipc/dispatch.hpp>

#include "nxserve/guest.hpp"
#include "nxserve/kernel_objects.hpp"
#include "nxserve/server.hpp"
#include "nxserve/session.hpp"

namespace nxserve {

// The kernel's results for a request it cannot carry; the stand-in's headers name none of them.
inline constexpr std::uint32_t InvalidCurrentMemory = MAKERESULT(Module_Kernel, 106);
inline constexpr std::uint32_t OutOfHandles = MAKERESULT(Module_Kernel, 105);
inline constexpr std::uint32_t NotAnswered = MAKERESULT(Module_Kernel, 33);  // NotImplemented

class Call {
public:
    Call(Server& answering, Session& on, Object& target, const nxipc::Request& asked, nxipc::Response& answer,
         GuestMemory& memory, GuestHandles& handles)
        : server(answering), session(on), object(target), request(asked), response(answer), m_memory(memory),
          m_handles(handles) {}

    /** The command's fixed input, the prefix of the raw data the client's struct lays out. */
    template <class T>
    bool in(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (request.data.size() < sizeof value) {
            return refuse(NotAnswered, "its raw input holds " + std::to_string(request.data.size()) + " bytes, not the " +
                                           std::to_string(sizeof value) + " it takes");
        }
        std::memcpy(&value, request.data.data(), sizeof value);
        return true;
    }

    /** The @p nth buffer of a kind, or a refusal naming it. */
    const nxipc::Buffer* buffer(nxipc::BufferTransfer transfer, nxipc::BufferDirection direction, std::size_t nth = 0);

    /**
     * A buffer the client let its library place (HipcAutoSelect): mapped, or through the pointer
     * buffer when it fits; whichever of the two is not empty, null when both are.
     */
    const nxipc::Buffer* autoSelected(nxipc::BufferDirection direction) const;

    /** A path in the first X buffer, in FS_MAX_PATH bytes as the stand-in's operations read it. */
    bool path(char (&out)[FS_MAX_PATH]);

    /** Guest memory through the emulator; a refusal when the range is not mapped. */
    bool checkMapped(std::uint64_t address, std::uint64_t size);
    bool read(std::uint64_t address, std::span<std::uint8_t> out);
    bool write(std::uint64_t address, std::span<const std::uint8_t> bytes);

    /** Hands @p made back: an object id in a domain, otherwise a new session's handle. */
    bool give(std::shared_ptr<Object> made);
    /** A new handle for @p session, moved to the client. */
    bool giveSession(std::shared_ptr<Session> made);
    bool givePort(std::string_view name);
    /** Copy handles to kernel objects the service keeps hold of too. */
    bool giveSharedMemory(std::shared_ptr<SharedMemory> memory);
    bool giveEvent(std::shared_ptr<ReadableEvent> event);

    /** Leaves the request unanswered: the send fails with @p result and @p why says what went wrong. */
    bool refuse(std::uint32_t result, std::string why) {
        m_refusal = result;
        m_why = std::move(why);
        return false;
    }
    /** Answers as the console does, but says what the simulation lacks for the emulator to report. */
    void report(std::string why) { m_why = std::move(why); }
    std::uint32_t refusal() const { return m_refusal; }
    const std::string& why() const { return m_why; }

    /** Handles this request made, closed again when its answer cannot be written. */
    void closeMadeHandles();

    template <class T>
    T& as() {
        return static_cast<T&>(object);
    }

    Server& server;
    Session& session;
    Object& object;
    const nxipc::Request& request;
    nxipc::Response& response;

private:
    bool giveCopy(const char* kind, const std::function<std::optional<std::uint32_t>(KernelHandles&)>& add);

    GuestMemory& m_memory;
    GuestHandles& m_handles;
    std::vector<std::uint32_t> m_made;
    std::uint32_t m_refusal = 0;
    std::string m_why;
};

/** Where a service file puts its commands: under its interface's name, answered with the call. */
class Registry {
public:
    Registry(nxipc::DispatchTable& table, Call*& current, std::uint32_t version)
        : firmware(version), m_table(table), m_current(current) {}

    void add(const std::string& interface, std::uint32_t id, std::string name, std::function<void(Call&)> run);

    /** The console's system version: some ids moved between versions. */
    const std::uint32_t firmware;

private:
    nxipc::DispatchTable& m_table;
    Call*& m_current;
};

/** An object that closes its service's stand-in session with it (fsExit, setExit ...). */
class ServiceObject : public Object {
public:
    ServiceObject(std::string interface, void (*exit)(), Speaks speaks = Speaks::Cmif)
        : Object(std::move(interface), speaks), m_exit(exit) {}
    ~ServiceObject() override {
        if (m_exit != nullptr) m_exit();
    }

private:
    void (*m_exit)();
};

/** A session of service @p name opened as the stand-in opens it; null with @p rc on failure. */
std::shared_ptr<Object> openService(std::string_view name, Result& rc);

void addServiceManager(Registry& registry);
void addFsProxy(Registry& registry);
void addFileSystem(Registry& registry);
void addFile(Registry& registry);
void addDirectory(Registry& registry);
void addSettings(Registry& registry);
void addProcessManager(Registry& registry);
/** pl:u, opened as the stand-in opens it, and its object that holds the shared-font memory. */
Result plUserInitialize();
std::shared_ptr<Object> openSharedFonts();

void addHid(Registry& registry);
void addHidSystem(Registry& registry);
void addSharedFonts(Registry& registry);

/** vi opened as the stand-in opens it for each of the three roots. */
Result viManagerInitialize();
Result viSystemInitialize();
Result viApplicationInitialize();
void addDisplay(Registry& registry);
void addBinder(Registry& registry);
/** nvdrv and its kinds: no stand-in operation; the object holds the open devices. */
std::shared_ptr<Object> openNvdrv();
void addNvdrv(Registry& registry);

}  // namespace nxserve
