// The service manager "sm:": sessions of the simulated services by name, and the names a program
// registers. The client's library sends RegisterClient and GetServiceHandle as CMIF on every
// system, Register and Unregister as TIPC on 12.0.0 and later or under the custom firmware and as
// CMIF otherwise; the two lay out RegisterService's input differently.
#include <switch.h>

#include <cstring>
#include <string>

#include "call.hpp"

namespace nxserve {

namespace {

constexpr std::uint32_t Module_Sm = 21;
constexpr std::uint32_t AlreadyRegistered = MAKERESULT(Module_Sm, 4);
constexpr std::uint32_t InvalidServiceName = MAKERESULT(Module_Sm, 6);
constexpr std::uint32_t NotRegistered = MAKERESULT(Module_Sm, 7);

/** An 8-byte name as sm reads it: NUL-padded, no byte after the first NUL, none empty. */
bool nameOf(std::uint64_t raw, std::string& name) {
    char bytes[8];
    std::memcpy(bytes, &raw, sizeof bytes);
    const std::size_t length = strnlen(bytes, sizeof bytes);
    for (std::size_t i = length; i < sizeof bytes; i++) {
        if (bytes[i] != '\0') return false;
    }
    name.assign(bytes, length);
    return length > 0;
}

struct CmifRegistration {
    std::uint64_t name;
    std::uint8_t isLight;
    std::uint8_t pad[3];
    std::int32_t maxSessions;
};
struct TipcRegistration {
    std::uint64_t name;
    std::int32_t maxSessions;
    std::uint8_t isLight;
};

/** The name a command takes as its only input; InvalidServiceName answered for a malformed one. */
bool nameIn(Call& call, std::string& name) {
    std::uint64_t raw = 0;
    if (!call.in(raw)) return false;
    if (nameOf(raw, name)) return true;
    call.response.fail(InvalidServiceName);
    return false;
}

void getServiceHandle(Call& call) {
    std::string name;
    if (!nameIn(call, name)) return;
    if (Server::services().contains(name)) {
        Result rc = 0;
        std::shared_ptr<Object> opened = openService(name, rc);
        if (opened == nullptr) {
            call.response.fail(rc);
            return;
        }
        call.giveSession(std::make_shared<Session>(std::move(opened)));
        return;
    }
    if (call.server.registered().contains(name)) {
        call.refuse(NotAnswered, "the service \"" + name + "\" is the program's own, which the simulated console does not connect to");
        return;
    }
    // The console's sm would wait for the name to be registered; here nothing ever will.
    call.response.fail(NotRegistered);
    call.report(Server::notAnsweredYet().contains(name)
                    ? "the simulated console does not answer the service \"" + name + "\" yet"
                    : "the simulated console has no service \"" + name + "\"");
}

template <class Layout>
bool registrationName(Call& call, std::uint64_t& raw) {
    Layout in{};
    if (!call.in(in)) return false;
    raw = in.name;
    return true;
}

void registerService(Call& call) {
    std::uint64_t raw = 0;
    const bool tipc = call.request.protocol == nxipc::Protocol::Tipc;
    if (!(tipc ? registrationName<TipcRegistration>(call, raw) : registrationName<CmifRegistration>(call, raw))) return;
    std::string name;
    if (!nameOf(raw, name)) {
        call.response.fail(InvalidServiceName);
        return;
    }
    if (Server::services().contains(name) || Server::notAnsweredYet().contains(name) ||
        call.server.registered().contains(name)) {
        call.response.fail(AlreadyRegistered);
        return;
    }
    if (call.givePort(name)) call.server.registered().insert(name);
}

void unregisterService(Call& call) {
    std::string name;
    if (!nameIn(call, name)) return;
    if (call.server.registered().erase(name) == 0) call.response.fail(NotRegistered);
}

}  // namespace

void addServiceManager(Registry& registry) {
    // The client's pid comes with the request; the simulation has one client.
    registry.add("sm:", 0, "RegisterClient", [](Call&) {});
    registry.add("sm:", 1, "GetServiceHandle", getServiceHandle);
    registry.add("sm:", 2, "RegisterService", registerService);
    registry.add("sm:", 3, "UnregisterService", unregisterService);
}

}  // namespace nxserve
