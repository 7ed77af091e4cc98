#pragma once

// The simulated console's services on the server side: a port connected to, and each request in
// a session's command buffer decoded, answered through the stand-in's operations and traced.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <nxipc/dispatch.hpp>
#include <nxipc/message.hpp>

#include "nxserve/guest.hpp"
#include "nxserve/nvmap.hpp"
#include "nxserve/session.hpp"

namespace nxserve {

/**
 * What became of a request. result 0 with no error: answered in the buffer. result 0 with an
 * error: answered with the console's result for a case the simulation does not cover (a service
 * nobody serves), the error naming it. result non-zero: not answered at all, svcSendSyncRequest
 * fails with it and the error says why, naming the service and the command.
 */
struct Reply {
    std::uint32_t result = 0;
    std::string error;
    bool closed = false;  // the request closed the session: nothing was written
};

struct Connection {
    std::uint32_t result = 0;
    std::shared_ptr<Session> session;
    std::string error;
};

class Call;

class Server {
public:
    /** Every command of every service, with the ids of the console's firmware. */
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /** svcConnectToNamedPort: only "sm:" is a named port. */
    Connection connect(std::string_view port);

    /** The request in @p message on @p session, the answer written over it. */
    Reply handle(Session& session, nxipc::MessageOut message, GuestMemory& memory, GuestHandles& handles);

    /** How the trace names the request in @p message on @p session. */
    std::string describe(const Session& session, nxipc::MessageBytes message) const;

    /** The services sm hands out sessions of, as the console names them. */
    static const std::set<std::string, std::less<>>& services();
    /** The console's services the simulation does not answer yet. */
    static const std::set<std::string, std::less<>>& notAnsweredYet();

    /** Names the program registered (RegisterService), which the console's own services never are. */
    std::set<std::string, std::less<>>& registered() { return m_registered; }

    /** nvmap's handles, which nvdrv makes and the display's binder reads buffers through. */
    NvMapTable& nvmaps() { return m_nvmaps; }

private:
    Reply control(Session& session, const nxipc::Request& request, nxipc::Response& response, GuestHandles& handles);

    nxipc::DispatchTable m_table;
    Call* m_call = nullptr;  // the request being answered, for the commands the table holds
    std::set<std::string, std::less<>> m_registered;
    NvMapTable m_nvmaps;
};

}  // namespace nxserve
