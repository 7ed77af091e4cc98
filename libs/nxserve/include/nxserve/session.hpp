#pragma once

// The server's end of a session: the interface object it stands for, or, once converted, the
// domain of objects it shares with its clones.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nxipc/request.hpp>

namespace nxserve {

/** How an object's session is spoken to. */
enum class Speaks {
    Cmif,
    Tipc,
    Either,  // the service manager: TIPC and CMIF on one session, told apart by the message type
};

/** One interface object of a service ("fsp-srv", "IFileSystem", "IFile" ...). */
class Object {
public:
    explicit Object(std::string interface, Speaks speaks = Speaks::Cmif)
        : m_interface(std::move(interface)), m_speaks(speaks) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    /** The name its commands are found under in the dispatch table. */
    const std::string& interface() const { return m_interface; }
    Speaks speaks() const { return m_speaks; }

private:
    std::string m_interface;
    Speaks m_speaks;
};

/** The objects of a converted session, by id from 1, shared by the session and its clones. */
struct Domain {
    std::map<std::uint32_t, std::shared_ptr<Object>> objects;
    std::uint32_t nextId = 1;

    std::uint32_t add(std::shared_ptr<Object> object) {
        objects.emplace(nextId, std::move(object));
        return nextId++;
    }
};

class Session {
public:
    explicit Session(std::shared_ptr<Object> object) : m_object(std::move(object)) {}
    explicit Session(std::shared_ptr<Domain> domain) : m_domain(std::move(domain)) {}

    /** The object outside a domain; null in one, or once closed. */
    const std::shared_ptr<Object>& object() const { return m_object; }
    const std::shared_ptr<Domain>& domain() const { return m_domain; }
    bool closed() const { return m_object == nullptr && m_domain == nullptr; }

    /** The protocol a request with message type @p type is read in. */
    nxipc::Protocol protocolFor(std::uint16_t type) const;

    /** Makes the session a domain, its object the domain's first; gives the object's id. */
    std::uint32_t convertToDomain();
    /** Lets go of the object or domain: the stand-in's objects close with their last holder. */
    void close() {
        m_object.reset();
        m_domain.reset();
    }

private:
    std::shared_ptr<Object> m_object;
    std::shared_ptr<Domain> m_domain;
};

}  // namespace nxserve
