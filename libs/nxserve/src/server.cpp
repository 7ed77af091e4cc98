/*
 * Answers the guest's IPC messages for the simulated services. The constructor fills a command
 * table, connect opens the first session on "sm:", and handle decodes a message, finds the object
 * it addresses, runs the command's handler and encodes the answer over the request in the same
 * buffer. A session holds either one object or a domain of several, and that choice decides both
 * the protocol and how the object is found. While a handler runs, m_call points to its Call, so a
 * Server must handle one request at a time.
 */
#include "nxserve/server.hpp"

#include <nxipc/codec.hpp>

#include "call.hpp"
#include "nxhost/console.hpp"
#include "nxhost/trace.hpp"

namespace nxserve {

namespace {

using nxipc::ControlCommand;
using nxipc::RequestKind;

// What QueryPointerBufferSize answers: the buffer the services copy X data into.
constexpr std::uint16_t PointerBufferSize = 0x1000;
// A TIPC message type: 15 closes, 16 and up carry a command; CMIF's stop at 7.
constexpr std::uint16_t FirstTipcType = 15;

nxipc::MessageBytes bytesOf(nxipc::MessageOut message) { return nxipc::MessageBytes(message.data(), nxipc::MessageSize); }

/** The interface a request is addressed to, for the trace and the errors: the domain's object if any. */
const Object* addressed(const Session& session, const nxipc::Request& request) {
    // The domain is looked at first, because a converted session no longer has an object of its
    // own. Control requests are not aimed at one object, so the domain's first entry stands for
    // them; other requests go by object id, and an unknown id gives null.
    if (const std::shared_ptr<Domain>& domain = session.domain()) {
        if (request.kind == RequestKind::Control) {
            auto first = domain->objects.begin();
            return first != domain->objects.end() ? first->second.get() : nullptr;
        }
        auto found = domain->objects.find(request.objectId);
        return found != domain->objects.end() ? found->second.get() : nullptr;
    }
    return session.object().get();
}

std::string interfaceOf(const Session& session, const nxipc::Request& request) {
    if (const Object* object = addressed(session, request)) return object->interface();
    // An object the domain lacks: named by the domain's service.
    if (const std::shared_ptr<Domain>& domain = session.domain()) {
        if (!domain->objects.empty()) return domain->objects.begin()->second->interface() + " domain";
        return "a domain";
    }
    return "(closed)";
}

void trace(const std::string& line, const std::string& error, std::uint32_t result) {
    nxhost::Trace& t = nxhost::Console::get().trace();
    if (t.active()) t.record(line, error, result, true);
}

}  // namespace

// The session's state decides before the message does: a domain is CmifDomain whatever the type.
// Only an object that speaks Either is judged by the type, so 4 is read as CMIF and 16 as TIPC. A
// closed session still gets a protocol, so that its request can be decoded and then refused by
// name.
nxipc::Protocol Session::protocolFor(std::uint16_t type) const {
    if (m_domain) return nxipc::Protocol::CmifDomain;
    if (m_object == nullptr) return nxipc::Protocol::Cmif;
    switch (m_object->speaks()) {
        case Speaks::Tipc:
            return nxipc::Protocol::Tipc;
        case Speaks::Either:
            return type >= FirstTipcType ? nxipc::Protocol::Tipc : nxipc::Protocol::Cmif;
        case Speaks::Cmif:
            break;
    }
    return nxipc::Protocol::Cmif;
}

// Moves the session's object into a new domain and returns the id it got there, which the client
// uses from then on. The session must still hold an object and not be a domain; control checks
// both first.
std::uint32_t Session::convertToDomain() {
    m_domain = std::make_shared<Domain>();
    const std::uint32_t id = m_domain->add(std::move(m_object));
    m_object.reset();
    return id;
}

Server::Server() {
    // The Registry gets m_call because the table's handlers are called with only the request and
    // response, and reach their Call through that member.
    Registry registry(m_table, m_call, nxhost::Console::get().config().firmware);
    addServiceManager(registry);
    addFsProxy(registry);
    addFileSystem(registry);
    addFile(registry);
    addDirectory(registry);
    addSettings(registry);
    addProcessManager(registry);
    addHid(registry);
    addHidSystem(registry);
    addSharedFonts(registry);
    addDisplay(registry);
    addBinder(registry);
    addNvdrv(registry);
}

Server::~Server() = default;

const std::set<std::string, std::less<>>& Server::services() {
    static const std::set<std::string, std::less<>> names = {
        "fsp-srv", "set",  "set:sys", "pm:dmnt", "pm:shell", "pm:info", "hid",     "hid:sys",
        "pl:u",    "vi:m", "vi:s",    "vi:u",    "nvdrv",    "nvdrv:a", "nvdrv:s",
    };
    return names;
}

const std::set<std::string, std::less<>>& Server::notAnsweredYet() {
    // The factory's driver: no program the console runs here opens it.
    static const std::set<std::string, std::less<>> names = {"nvdrv:t"};
    return names;
}

// Only "sm:" can be connected to. Another port is refused with a text, while a failed smInitialize
// passes on its own result without one; in both cases the session is null.
Connection Server::connect(std::string_view port) {
    if (port != "sm:") return {NotAnswered, nullptr, "the simulated console has no named port \"" + std::string(port) + "\""};
    const Result rc = smInitialize();
    if (R_FAILED(rc)) return {rc, nullptr, {}};
    return {0, std::make_shared<Session>(std::make_shared<ServiceObject>("sm:", smExit, Speaks::Either)), {}};
}

std::string Server::describe(const Session& session, nxipc::MessageBytes message) const {
    const std::uint16_t type = static_cast<std::uint16_t>(nxipc::readWord(message, 0));
    const nxipc::Outcome<nxipc::Request> request = nxipc::decodeRequest(message, session.protocolFor(type));
    // Nothing was decoded, so an empty Request takes its place; for a session without a domain the
    // name does not depend on it.
    if (!request) return interfaceOf(session, nxipc::Request{}) + " (malformed)";
    return m_table.describe(interfaceOf(session, *request), *request);
}

// A nonzero result in the Reply means the message was not answered, and the error says why. An
// error code that a service itself returns is an ordinary answer: it travels in the response and
// the Reply's result stays 0. The last field is true only when the session was closed.
Reply Server::handle(Session& session, nxipc::MessageOut message, GuestMemory& memory, GuestHandles& handles) {
    const std::uint16_t type = static_cast<std::uint16_t>(nxipc::readWord(bytesOf(message), 0));
    const nxipc::Outcome<nxipc::Request> decoded = nxipc::decodeRequest(bytesOf(message), session.protocolFor(type));
    if (!decoded) {
        const std::string name = session.object() != nullptr ? session.object()->interface() : "a domain";
        return {NotAnswered, "a request to " + name + " is malformed: " + decoded.fault(), false};
    }
    const nxipc::Request& request = *decoded;
    const std::string interface = interfaceOf(session, request);
    // Name and line are made before anything runs, since closing an object or converting the
    // session changes what the request would be described as.
    const std::string line = m_table.describe(interface, request);
    const auto unanswered = [&](std::uint32_t result, const std::string& why) {
        trace(line, why, result);
        return Reply{result, line + ": " + why, false};
    };

    if (request.kind == RequestKind::CloseSession) {
        trace(line, {}, 0);
        session.close();
        // A close gets no encoded answer; the flag alone tells the caller that the session is
        // over.
        return {0, {}, true};
    }
    nxipc::Response response;
    if (request.kind == RequestKind::CloseObject) {
        const std::shared_ptr<Domain>& domain = session.domain();
        // Clones of a domain session share its Domain, so an object erased here is gone for them
        // too. On success the empty response is encoded at the end of the function.
        if (domain == nullptr || domain->objects.erase(request.objectId) == 0) {
            return unanswered(NotAnswered, "the domain has no object " + std::to_string(request.objectId));
        }
    } else if (request.kind == RequestKind::Control) {
        Reply refused = control(session, request, response, handles);
        if (refused.result != 0) return unanswered(refused.result, refused.error);
    } else {
        Object* object = const_cast<Object*>(addressed(session, request));
        if (object == nullptr) {
            return unanswered(NotAnswered, session.domain() ? "the domain has no object " + std::to_string(request.objectId)
                                                            : "the session is closed");
        }
        const nxipc::Outcome<const nxipc::Command*> command = m_table.find(interface, request.command);
        if (!command) return unanswered(NotAnswered, command.fault());
        Call call(*this, session, *object, request, response, memory, handles);
        // Set just for the handler's run, as the Call lives on this stack frame.
        m_call = &call;
        (*command)->handler(request, response);
        m_call = nullptr;
        // A refusal means that no answer is sent, unlike a failure set in the response. The client
        // would never learn of handles made so far, so they are closed.
        if (call.refusal() != 0) {
            call.closeMadeHandles();
            return unanswered(call.refusal(), call.why());
        }
        Reply reply;
        // A handler may report something and still answer, as RequestLoad does for a font that
        // does not fit; the text is then passed on with result 0.
        if (!call.why().empty()) reply.error = line + ": " + call.why();
        const nxipc::Outcome<std::size_t> written = nxipc::encodeResponse(request, response, message);
        if (!written) {
            call.closeMadeHandles();
            return unanswered(NotAnswered, "its answer cannot be written: " + written.fault());
        }
        trace(line, call.why(), response.result);
        return reply;
    }
    const nxipc::Outcome<std::size_t> written = nxipc::encodeResponse(request, response, message);
    if (!written) {
        // A clone's new session handle is already in the guest's table by now, and the client will
        // not receive it.
        for (std::uint32_t handle : response.moveHandles) handles.close(handle);
        return unanswered(NotAnswered, "its answer cannot be written: " + written.fault());
    }
    trace(line, {}, response.result);
    return {};
}

// Fills the response and returns an empty Reply on success; a nonzero result makes handle drop the
// response and report the refusal.
Reply Server::control(Session& session, const nxipc::Request& request, nxipc::Response& response,
                      GuestHandles& handles) {
    switch (static_cast<ControlCommand>(request.command)) {
        case ControlCommand::ConvertCurrentObjectToDomain:
            if (session.domain() != nullptr) return {NotAnswered, "the session is a domain already", false};
            if (session.object() == nullptr) return {NotAnswered, "the session is closed", false};
            response.out(session.convertToDomain());
            return {};
        case ControlCommand::CloneCurrentObject:
        case ControlCommand::CloneCurrentObjectEx: {
            // A clone of a domain session is another session to the same domain.
            auto clone = session.domain() != nullptr ? std::make_shared<Session>(session.domain())
                                                     : std::make_shared<Session>(session.object());
            // A session with neither object nor domain yields a clone that is closed from the
            // start, so this check covers it before a handle is taken.
            if (clone->closed()) return {NotAnswered, "the session is closed", false};
            const std::optional<std::uint32_t> handle = handles.addSession(std::move(clone));
            if (!handle) return {OutOfHandles, "the guest's handle table is full", false};
            response.move(*handle);
            return {};
        }
        case ControlCommand::QueryPointerBufferSize:
            response.out(PointerBufferSize);
            return {};
        case ControlCommand::CopyFromCurrentDomain:
            break;
    }
    // Command values that match no case end here as well.
    return {NotAnswered, "the simulated console does not answer this control command", false};
}

}  // namespace nxserve
