/*
 * Keeps the commands in a map keyed by service and id, and words the faults and trace lines about
 * them. The lookup in find also serves describe, which turns a miss into "(unknown)" instead of
 * passing the fault on.
 */
#include "nxipc/dispatch.hpp"

namespace nxipc {

namespace {

std::string numbered(std::string_view service, const char* separator, std::uint32_t command) {
    return std::string(service) + separator + std::to_string(command);
}

}  // namespace

bool DispatchTable::add(std::string service, std::uint32_t command, std::string name, Handler handler) {
    // try_emplace leaves an existing entry as it is, so the first command added under a key stays.
    return m_commands.try_emplace({std::move(service), command}, Command{std::move(name), std::move(handler)}).second;
}

Outcome<const Command*> DispatchTable::find(std::string_view service, std::uint32_t command) const {
    auto found = m_commands.find(std::pair<std::string, std::uint32_t>(service, command));
    if (found == m_commands.end()) {
        return Fault{"the simulated console does not answer " + numbered(service, "#", command)};
    }
    // Points into the map, whose nodes do not move when more commands are added; it must not
    // outlive the table.
    return &found->second;
}

std::string DispatchTable::describe(std::string_view service, const Request& request) const {
    // Control ids have a numbering of their own, so they are named before the service's commands
    // are searched.
    switch (request.kind) {
        case RequestKind::CloseSession:
            return std::string(service) + " close";
        case RequestKind::CloseObject:
            return std::string(service) + " close object " + std::to_string(request.objectId);
        case RequestKind::Control: {
            const char* name = controlCommandName(request.command);
            return numbered(service, " control#", request.command) + " " + (name != nullptr ? name : "(unknown)");
        }
        case RequestKind::Command:
            break;
    }
    Outcome<const Command*> command = find(service, request.command);
    std::string line = numbered(service, "#", request.command) + " " + (command ? (*command)->name : "(unknown)");
    if (request.objectId != 0) line += " on object " + std::to_string(request.objectId);
    return line;
}

}  // namespace nxipc
