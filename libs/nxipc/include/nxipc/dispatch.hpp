#pragma once

// Which commands a simulated service answers: (service, command id) to a named command, so that
// a command nobody answers is an error naming both, and a trace line names what was asked.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "nxipc/outcome.hpp"
#include "nxipc/request.hpp"
#include "nxipc/response.hpp"

namespace nxipc {

using Handler = std::function<void(const Request&, Response&)>;

struct Command {
    std::string name;
    Handler handler;
};

/** The commands of every service, an interface of a domain counting as a service of its own. */
class DispatchTable {
public:
    /** Adds a command; false when the service already has one of that id. */
    [[nodiscard]] bool add(std::string service, std::uint32_t command, std::string name, Handler handler);

    /** The command, or a fault that names the service and the command id. */
    Outcome<const Command*> find(std::string_view service, std::uint32_t command) const;

    /**
     * How a trace names a request to @p service: "fsp-srv#18 OpenSdCardFileSystem", a command the
     * table lacks as "fsp-srv#99 (unknown)", a control command as "fsp-srv control#3
     * QueryPointerBufferSize", a domain's object after its command (" on object 2"), and the closes.
     */
    std::string describe(std::string_view service, const Request& request) const;

private:
    std::map<std::pair<std::string, std::uint32_t>, Command, std::less<>> m_commands;
};

}  // namespace nxipc
