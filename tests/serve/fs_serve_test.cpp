// The simulated console answering the requests the binary's library sends: sm's sessions, the
// file system through a domain, the errors that name what was not answered.
#include <gtest/gtest.h>
#include <switch.h>

#include <cstring>
#include <string>
#include <vector>

#include "client.hpp"
#include "nxhost/console.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/trace.hpp"
#include "sd_session.hpp"

namespace {

using servetest::Answer;
using servetest::Ask;
using servetest::bytesOf;
using servetest::Guest;

// The path buffer and the data buffer lie 0x1000 bytes apart, so a path of FS_MAX_PATH (0x301)
// bytes does not reach the data.
constexpr std::uint64_t PathAt = Guest::Base + 0x1000;
constexpr std::uint64_t DataAt = Guest::Base + 0x2000;
constexpr std::uint32_t NotRegistered = 0xE15;  // sm's, module 21 description 7
// A result holds its module in the low nine bits and its description above them. Both kernel
// results are module 1: 106 << 9 | 1 is 0xD401, and 33 << 9 | 1 is 0x4201.
constexpr std::uint32_t InvalidCurrentMemory = 0xD401;
constexpr std::uint32_t NotAnswered = 0x4201;  // the kernel's NotImplemented

// Packs a service name as sm takes it: the first character in the lowest byte, the unused bytes
// zero. The name must have at most 8 characters, because all of it is copied into the 8-byte code.
std::uint64_t nameCode(std::string_view name) {
    std::uint64_t code = 0;
    std::memcpy(&code, name.data(), name.size());
    return code;
}

/** A console with a card, its sm connected and fsp-srv opened as the library opens it. */
class Serve : public ::testing::Test {
protected:
    // The steps depend on one another: sm is initialised before it is asked for a service, its
    // answer's move handle names the fsp-srv session, and that session must be a domain before
    // requests can name objects in it. Failures are reported with EXPECT because the ASSERT macros
    // cannot return from a constructor; where a handle or an object is missing, at(0) throws and
    // ends the set-up.
    explicit Serve(nxhost::ConsoleConfig config = {}) : card(std::move(config)) {
        nxhost::Console::get().trace().setCapture(true);
        nxserve::Connection sm = server.connect("sm:");
        EXPECT_EQ(sm.result, 0u);
        guest.sessions[SmHandle] = sm.session;
        client.send(SmHandle, servetest::cmif({.command = 0, .in = bytesOf(std::uint64_t{0}), .sendPid = true}), false);
        Answer fs = client.send(SmHandle, servetest::cmif({.command = 1, .in = bytesOf(nameCode("fsp-srv"))}), false);
        EXPECT_EQ(fs.result, 0u) << client.reply.error;
        fsHandle = fs.moves.at(0);
        // Sent and read without a domain header, as the session becomes a domain only through this
        // request. The answer's output is the id the fsp-srv object gets in the new domain, which
        // the next requests use as object 1.
        const Answer domain = client.send(fsHandle, servetest::cmif({.command = 0}, true), false);
        EXPECT_EQ(domain.out<std::uint32_t>(), 1u);
        EXPECT_EQ(ask({.command = 1, .in = bytesOf(std::uint64_t{0}), .objectId = 1, .sendPid = true}).result, 0u);
        const Answer sd = ask({.command = 18, .objectId = 1});
        EXPECT_EQ(sd.result, 0u) << client.reply.error;
        fsObject = sd.objects.at(0);
    }

    /** A request through the fsp-srv domain. */
    Answer ask(const Ask& request) { return client.send(fsHandle, servetest::cmif(request), true); }

    /** @p path in the FS_MAX_PATH bytes the library sends, as the X buffer. */
    nxipc::PointerDescriptor path(std::string_view text) {
        std::string padded(text);
        // Fills the rest with NULs, so the text is terminated if it is shorter than FS_MAX_PATH.
        // Every call writes to the same PathAt, so a descriptor describes its own path only until
        // the next call.
        padded.resize(FS_MAX_PATH);
        guest.put(PathAt, padded);
        return {PathAt, FS_MAX_PATH, 0};
    }

    Answer open(std::uint32_t command, std::string_view p, std::uint32_t mode) {
        return ask({.command = command, .in = bytesOf(mode), .objectId = fsObject, .x = {path(p)}});
    }

    // The input of the file's read and write, 24 bytes. The pad puts offset at byte 8 explicitly,
    // so bytesOf copies no unset padding.
    struct Transfer {
        std::uint32_t option;
        std::uint32_t pad;
        std::int64_t offset;
        std::uint64_t size;
    };

    // Below 0x1001, where the guest starts numbering its handles, so sm's entry cannot collide
    // with a session added later.
    static constexpr std::uint32_t SmHandle = 0x100;
    testsupport::SdSession card;
    nxserve::Server server;
    Guest guest;
    // Holds references to server and guest, so it has to be declared after both.
    servetest::Client client{server, guest, {}};
    std::uint32_t fsHandle = 0;
    std::uint32_t fsObject = 0;
};

TEST_F(Serve, AFileWrittenAndReadBackThroughTheRequests) {
    // With every field zero the file is created empty, so the ten bytes written below have to
    // extend it; that is why the writer is opened with Append as well as Write.
    ASSERT_EQ(ask({.command = 0, .in = bytesOf(Transfer{0, 0, 0, 0}), .objectId = fsObject, .x = {path("/note.txt")}}).result, 0u);
    const Answer writer = open(8, "/note.txt", FsOpenMode_Write | FsOpenMode_Append);
    ASSERT_EQ(writer.result, 0u) << client.reply.error;
    guest.put(DataAt, "hello card");
    const Answer wrote = ask({.command = 1, .in = bytesOf(Transfer{0, 0, 0, 10}), .objectId = writer.objects.at(0),
                              .a = {{DataAt, 10, nxipc::MapMode::NonSecure}}});
    EXPECT_EQ(wrote.result, 0u) << client.reply.error;
    client.send(fsHandle, servetest::closeObject(writer.objects.at(0)), true);
    EXPECT_EQ(card.read("/note.txt"), "hello card");

    const Answer reader = open(8, "/note.txt", FsOpenMode_Read);
    ASSERT_EQ(reader.result, 0u);
    const std::uint32_t file = reader.objects.at(0);
    EXPECT_EQ(ask({.command = 4, .objectId = file}).out<std::int64_t>(), 10);
    // Asks for 16 bytes from offset 6 of a 10-byte file, so only the last 4 come back: "card".
    const Answer read = ask({.command = 0, .in = bytesOf(Transfer{0, 0, 6, 16}), .objectId = file,
                             .b = {{DataAt + 0x100, 16, nxipc::MapMode::NonSecure}}});
    EXPECT_EQ(read.result, 0u);
    EXPECT_EQ(read.out<std::uint64_t>(), 4u);
    EXPECT_EQ(guest.get(DataAt + 0x100, 4), "card");
    // The trace names each request beside the operation that answered it.
    const std::vector<std::string> ops = nxhost::Console::get().trace().ops();
    // Two requests came last, GetSize and Read, and each leaves two entries, first the operation
    // and then the request's own line.
    const std::vector<std::string> tail(ops.end() - 4, ops.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"fsFileGetSize", "IFile#4 GetSize on object " + std::to_string(file),
                                              "fsFileRead", "IFile#0 Read on object " + std::to_string(file)}));
}

TEST_F(Serve, ADirectoryListedIntoTheClientsBuffer) {
    card.write("dir/b.txt", "bb");
    card.mkdir("dir/a");
    const Answer dir = open(9, "/dir", FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles);
    ASSERT_EQ(dir.result, 0u) << client.reply.error;
    // Room for four entries where two are expected, so the count must come from the directory and
    // not from the size of the buffer.
    const Answer listed = ask({.command = 0, .objectId = dir.objects.at(0), .b = {{DataAt, 4 * sizeof(FsDirectoryEntry)}}});
    ASSERT_EQ(listed.result, 0u);
    ASSERT_EQ(listed.out<std::int64_t>(), 2);
    std::vector<std::string> names;
    for (int i = 0; i < 2; i++) {
        FsDirectoryEntry e;
        guest.read(DataAt + i * sizeof e, std::span(reinterpret_cast<std::uint8_t*>(&e), sizeof e));
        names.push_back(std::string(e.name) + (e.type == FsDirEntryType_Dir ? "/" : ""));
    }
    // Sorted so that the test does not depend on the order in which the card lists its entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a/", "b.txt"}));
}

TEST_F(Serve, PathsAnsweredAsThePcBuildAnswersThem) {
    card.write("Readme.TXT", "x");
    for (const char* p : {"/../outside.txt", "/Readme.TXT", "/readme.txt", "relative", "/missing/file"}) {
        FsFile direct;
        // The expected result comes from the same open made directly, so the test holds no result
        // codes of its own and follows the direct call if that changes.
        const Result expected = fsFsOpenFile(&card.fs, testsupport::CardPath(p), FsOpenMode_Read, &direct);
        if (R_SUCCEEDED(expected)) fsFileClose(&direct);
        EXPECT_EQ(open(8, p, FsOpenMode_Read).result, expected) << p;
    }
    // The loop would also pass if both ways opened the path above the root, so its refusal is
    // checked separately.
    EXPECT_NE(open(8, "/../outside.txt", FsOpenMode_Read).result, 0u);
}

class ServeFault : public Serve {
protected:
    // Static because it runs to make the base's argument, before any part of the fixture exists.
    static nxhost::ConsoleConfig faulty() {
        nxhost::ConsoleConfig c;
        c.faults.push_back({"fsFsOpenFile", "", 1});
        return c;
    }
    ServeFault() : Serve(faulty()) {}
};

TEST_F(ServeFault, AnInjectedFaultIsTheAnswer) {
    card.write("f", "x");
    EXPECT_EQ(open(8, "/f", FsOpenMode_Read).result, nxhost::InjectedFailure);
    // The fault was set up for one call, so the same open now succeeds; this also shows that the
    // failure came from the fault and not from the path.
    EXPECT_EQ(open(8, "/f", FsOpenMode_Read).result, 0u);
}

TEST_F(Serve, WhatIsNotAnsweredIsNamed) {
    struct Case {
        const char* name;
        std::uint32_t handle;
        servetest::Buffer request;
        std::uint32_t result;
        const char* error;
    };
    guest.put(DataAt, std::string(FS_MAX_PATH, '\0'));
    // Object 1 is fsp-srv and object 2 the card's file system, numbered by the order in which the
    // fixture opened them. Another object opened in the set-up could change the ids and the texts
    // expected here.
    const Case cases[] = {
        {"UnknownCommand", fsHandle, servetest::cmif({.command = 99, .objectId = 1}), NotAnswered,
         "fsp-srv#99 (unknown) on object 1: the simulated console does not answer fsp-srv#99"},
        {"UnknownService", SmHandle, servetest::cmif({.command = 1, .in = bytesOf(nameCode("nosuch"))}), 0,
         "sm:#1 GetServiceHandle: the simulated console has no service \"nosuch\""},
        {"NotYetAnswered", SmHandle, servetest::cmif({.command = 1, .in = bytesOf(nameCode("nvdrv:t"))}), 0,
         "sm:#1 GetServiceHandle: the simulated console does not answer the service \"nvdrv:t\" yet"},
        {"PathOutsideMemory", fsHandle,
         servetest::cmif({.command = 8, .in = bytesOf(0u), .objectId = 2, .x = {{0x1000, FS_MAX_PATH, 0}}}),
         InvalidCurrentMemory, "IFileSystem#8 OpenFile on object 2: its buffer at 0x1000 (0x301 bytes) lies outside the guest's memory"},
        {"NoSuchObject", fsHandle, servetest::cmif({.command = 8, .objectId = 9}), NotAnswered,
         "fsp-srv domain#8 (unknown) on object 9: the domain has no object 9"},
    };
    for (const Case& c : cases) {
        const Answer answer = client.send(c.handle, c.request, c.handle == fsHandle);
        EXPECT_EQ(client.reply.result, c.result) << c.name;
        EXPECT_EQ(client.reply.error, c.error) << c.name;
        // A service that sm does not give is still an answered request: the reply's result is 0
        // and the refusal stands inside the message. The other cases fail as requests and leave no
        // message to check.
        if (c.result == 0) {
            EXPECT_EQ(answer.result, NotRegistered) << c.name;
        }
    }
}

TEST_F(Serve, AMappedBufferOutsideMemoryIsRefusedBeforeTheCard) {
    card.write("f", "content");
    const Answer file = open(8, "/f", FsOpenMode_Read);
    ASSERT_EQ(file.result, 0u);
    const std::size_t opsBefore = nxhost::Console::get().trace().ops().size();
    // The buffer starts 4 bytes before the end of the region and claims 7. Its offset 0x3FFFC is
    // above 0x40000 - 7 = 0x3FFF9, so Guest::mapped refuses it although its first bytes are
    // mapped.
    ask({.command = 0, .in = bytesOf(Transfer{0, 0, 0, 7}), .objectId = file.objects.at(0),
         .b = {{Guest::Base + Guest::Size - 4, 7, nxipc::MapMode::NonSecure}}});
    EXPECT_EQ(client.reply.result, InvalidCurrentMemory);
    // Only the request's own line: the card was not read.
    EXPECT_EQ(nxhost::Console::get().trace().ops().size(), opsBefore + 1);
    // A size the buffer cannot hold is the console's result, not a write past it.
    const Answer tooBig = ask({.command = 0, .in = bytesOf(Transfer{0, 0, 0, 64}), .objectId = file.objects.at(0),
                               .b = {{DataAt, 7, nxipc::MapMode::NonSecure}}});
    // Unlike the refusal above, this result is read from the answer itself: 64 bytes were asked
    // for with a buffer of 7.
    EXPECT_EQ(tooBig.result, nxhost::fsResult(FsError_InvalidSize));
}

TEST_F(Serve, RegisteredNamesAsTheServiceManagerAnswersThem) {
    // The fields take 13 bytes, and alignment to the 8-byte name rounds the struct up to 16, which
    // is what bytesOf sends.
    struct Registration {
        std::uint64_t name;
        std::int32_t maxSessions;
        std::uint8_t isLight;
    };
    const auto send = [&](std::uint32_t command, const std::vector<std::uint8_t>& in) {
        servetest::Buffer message = servetest::tipc(command, in);
        // Calls the server directly because Client::send would read the answer as CMIF. The answer
        // replaces the request in message, where tipcResult finds it.
        client.reply = server.handle(*guest.sessions.at(SmHandle), message, guest, guest);
        EXPECT_EQ(client.reply.result, 0u) << client.reply.error;
        return servetest::tipcResult(message);
    };
    const std::vector<std::uint8_t> mine = bytesOf(Registration{nameCode("mysvc"), 4, 0});
    EXPECT_EQ(send(2, mine), 0u);
    ASSERT_EQ(guest.ports.size(), 1u);
    EXPECT_EQ(guest.ports.begin()->second, "mysvc");
    // The cases run in order and build on each other: "mysvc" is still registered for the first,
    // the first command 3 removes it, and the second finds it gone. The results are sm's module 21
    // with descriptions 4 (4 << 9 | 21 = 0x815) and 6 (0xC15). The length given with "a\0b" keeps
    // the character after the NUL, which a plain literal would lose.
    const struct {
        std::uint32_t command;
        std::vector<std::uint8_t> in;
        std::uint32_t result;
    } cases[] = {
        {2, mine, 0x815},                                                    // AlreadyRegistered
        {2, bytesOf(Registration{nameCode("fsp-srv"), 4, 0}), 0x815},        // the console's own
        {2, bytesOf(Registration{nameCode(std::string_view("a\0b", 3)), 4, 0}), 0xC15},          // InvalidServiceName
        {3, bytesOf(nameCode("mysvc")), 0},
        {3, bytesOf(nameCode("mysvc")), NotRegistered},
    };
    for (const auto& c : cases) EXPECT_EQ(send(c.command, c.in), c.result);
    // Still the one port from the first registration: the refused ones added none, and
    // unregistering a name does not take its port out of the guest's map.
    EXPECT_EQ(guest.ports.size(), 1u);
    EXPECT_TRUE(server.registered().empty());
}

TEST_F(Serve, ClosingTheSessionsClosesTheStandInsObjects) {
    card.write("f", "x");
    ASSERT_EQ(open(8, "/f", FsOpenMode_Read).result, 0u);
    // The file is left open on purpose: no request closes its object, so the fsFileClose looked
    // for below has to come from the end of the session.
    client.send(fsHandle, servetest::closeSession(), true);
    EXPECT_TRUE(client.reply.closed);
    // Drops the guest's references to the sessions, sm's included, before the trace is copied. No
    // request can follow, since Client::send finds its session in this map.
    guest.sessions.clear();
    const std::vector<std::string> ops = nxhost::Console::get().trace().ops();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "fsFileClose"), ops.end());
    EXPECT_NE(std::find(ops.begin(), ops.end(), "fsFsClose"), ops.end());
    EXPECT_NE(std::find(ops.begin(), ops.end(), "fsExit"), ops.end());
}

}  // namespace
