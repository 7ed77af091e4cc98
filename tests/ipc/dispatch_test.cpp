// The dispatch table: a known command found by service and id and answered, an unknown one an
// error naming both, and the trace's names for every kind of request.
#include <nxipc/codec.hpp>
#include <nxipc/dispatch.hpp>

#include <gtest/gtest.h>

#include <string>

#include "message_words.hpp"

namespace {

using namespace nxipc;

// EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns a
// value. The first handler puts out object 2, the id that the encoded answer further down must
// carry.
DispatchTable fsTable() {
    DispatchTable table;
    EXPECT_TRUE(table.add("fsp-srv", 18, "OpenSdCardFileSystem", [](const Request&, Response& r) { r.object(2); }));
    EXPECT_TRUE(table.add("IFileSystem", 8, "OpenFile", [](const Request&, Response&) {}));
    return table;
}

// Lookup needs service and id to match together: 18 is registered, but under fsp-srv, so
// IFileSystem#18 fails just as hid does, which has no entries at all.
TEST(Dispatch, UnknownCommandNamesServiceAndId) {
    const DispatchTable table = fsTable();
    const struct {
        const char* service;
        std::uint32_t command;
        const char* fault;
    } cases[] = {
        {"fsp-srv", 99, "the simulated console does not answer fsp-srv#99"},
        // An id one service has is unknown to another.
        {"IFileSystem", 18, "the simulated console does not answer IFileSystem#18"},
        {"hid", 0, "the simulated console does not answer hid#0"},
    };
    for (const auto& c : cases) {
        const Outcome<const Command*> command = table.find(c.service, c.command);
        ASSERT_FALSE(command) << c.service;
        EXPECT_EQ(command.fault(), c.fault);
    }
}

// The second add returns false and leaves the first entry in place, so the name read back is still
// the original one.
TEST(Dispatch, ACommandIdIsTakenOnce) {
    DispatchTable table = fsTable();
    EXPECT_FALSE(table.add("fsp-srv", 18, "Other", {}));
    EXPECT_EQ((*table.find("fsp-srv", 18))->name, "OpenSdCardFileSystem");
}

TEST(Dispatch, DecodedRequestAnsweredByItsCommand) {
    const DispatchTable table = fsTable();
    // 12 data words follow the two header words; the command id, 18, is the third word after the
    // domain header. The buffer is not const because the answer is encoded over the request.
    ipctest::Buffer message = ipctest::messageOf({4, 12, 0, 0, 0x00100001, 1, 0, 0, 0x49434653, 0, 18, 0});
    const Outcome<Request> request = decodeRequest(message, Protocol::CmifDomain);
    ASSERT_TRUE(request) << request.fault();
    const Outcome<const Command*> command = table.find("fsp-srv", request->command);
    ASSERT_TRUE(command) << command.fault();
    // Starts empty for the handler to fill. Encoding takes the request as well, since its protocol
    // and kind decide whether a domain header is written.
    Response response;
    (*command)->handler(*request, response);
    ASSERT_TRUE(encodeResponse(*request, response, message));
    // The domain's answer: one out object, its id after the header.
    EXPECT_EQ(ipctest::wordsOf(message, 60),
              (std::vector<std::uint32_t>{0, 13, 0, 0, 1, 0, 0, 0, 0x4f434653, 0, 0, 0, 2, 0, 0}));
}

// Unknown commands still get a line here, not a fault. Object 0 adds no suffix to a command, and
// control names don't depend on the table: vi:m has no entries, yet control#3 is named.
TEST(Dispatch, TraceNamesEveryKind) {
    const DispatchTable table = fsTable();
    const auto request = [](RequestKind kind, std::uint32_t command, std::uint32_t objectId) {
        return ipctest::requestOf(Protocol::CmifDomain, kind, command, objectId);
    };
    const struct {
        const char* service;
        Request request;
        const char* line;
    } cases[] = {
        {"fsp-srv", request(RequestKind::Command, 18, 0), "fsp-srv#18 OpenSdCardFileSystem"},
        {"IFileSystem", request(RequestKind::Command, 8, 2), "IFileSystem#8 OpenFile on object 2"},
        {"fsp-srv", request(RequestKind::Command, 99, 0), "fsp-srv#99 (unknown)"},
        {"fsp-srv", request(RequestKind::Control, 0, 0), "fsp-srv control#0 ConvertCurrentObjectToDomain"},
        {"vi:m", request(RequestKind::Control, 3, 0), "vi:m control#3 QueryPointerBufferSize"},
        {"vi:m", request(RequestKind::Control, 9, 0), "vi:m control#9 (unknown)"},
        {"hid", request(RequestKind::CloseSession, 0, 0), "hid close"},
        {"IFile", request(RequestKind::CloseObject, 0, 3), "IFile close object 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(table.describe(c.service, c.request), c.line);
}

}  // namespace
