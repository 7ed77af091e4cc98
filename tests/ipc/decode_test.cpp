// Requests as the console's library lays them out for the commands the binary sends, each word
// worked out by hand, decoded.
#include <nxipc/codec.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_words.hpp"

namespace {

using namespace nxipc;
using ipctest::messageOf;

using Bytes = std::vector<std::uint8_t>;

struct DecodeCase {
    const char* name;
    Protocol protocol;
    ipctest::Buffer message;
    RequestKind kind;
    std::uint32_t command;
    Bytes data;  // the prefix of the request's data that the command reads
    std::size_t dataSize;
    std::vector<Buffer> buffers = {};
    std::vector<std::uint32_t> copyHandles = {};
    std::optional<std::uint64_t> pid = {};
    std::uint32_t objectId = 0;
};

constexpr Buffer pointer(std::uint64_t address, std::uint64_t size, std::uint8_t index) {
    return {BufferTransfer::Pointer, BufferDirection::In, address, size, MapMode::Normal, index};
}
constexpr Buffer mapped(BufferDirection direction, std::uint64_t address, std::uint64_t size, MapMode mode) {
    return {BufferTransfer::Mapped, direction, address, size, mode, 0};
}
constexpr Buffer receive(std::uint64_t address, std::uint64_t size) {
    return {BufferTransfer::Receive, BufferDirection::Out, address, size, MapMode::Normal, 0};
}

const DecodeCase Cases[] = {
    {"ControlQueryPointerBufferSize", Protocol::Cmif,
     messageOf({
         0x00000005,  // type 5 (control)
         0x00000008,  // 8 data words: 16 of slack, the 16-byte header
         0, 0,        // padding to offset 0x10
         0x49434653,  // "SFCI"
         0,           // version
         3,           // QueryPointerBufferSize
         0,           // token
     }),
     RequestKind::Control, 3, {}, 8},
    {"ControlConvertToDomain", Protocol::Cmif,
     messageOf({0x00000005, 0x00000008, 0, 0, 0x49434653, 0, 0, 0}), RequestKind::Control, 0, {}, 8},
    // A domain session's own commands carry no domain header.
    {"ControlOnDomainSession", Protocol::CmifDomain,
     messageOf({0x00000005, 0x00000008, 0, 0, 0x49434653, 0, 3, 0}), RequestKind::Control, 3, {}, 8},
    {"FsOpenSdCardFileSystemInDomain", Protocol::CmifDomain,
     messageOf({
         0x00000004,  // type 4 (request)
         0x0000000c,  // 12 data words: slack, domain header, header
         0, 0,        // padding
         0x00100001,  // domain: Send, no objects, 16 bytes of payload
         1,           // object 1: the session's own
         0, 0,        // padding, token
         0x49434653, 0, 18, 0,  // "SFCI", version, OpenSdCardFileSystem, token
     }),
     RequestKind::Command, 18, {}, 0, {}, {}, {}, 1},
    {"IFileSystemOpenFileWithPath", Protocol::CmifDomain,
     messageOf({
         0x00010004,  // type 4, one X
         0x0000000d,  // 13 data words
         0x03018000,  // X: index 0, address bits 32-35 = 8, 0x301 bytes
         0x12345670,  // X: address low
         0x00140001,  // domain: Send, no objects, 20 bytes (header + mode)
         2,           // the IFileSystem's object
         0, 0,
         0x49434653, 0, 8, 0,  // OpenFile
         1,                    // mode: read
     }),
     RequestKind::Command, 8, {1, 0, 0, 0}, 4, {pointer(0x812345670, 0x301, 0)}, {}, {}, 2},
    {"IFileReadIntoMappedBuffer", Protocol::CmifDomain,
     messageOf({
         0x01000004,  // type 4, one B
         0x00000012,  // 18 data words
         0x00004000, 0x00001000, 0x30000001,  // B: 0x4000 bytes at 0x3_0000_1000, non-secure
         0, 0, 0,     // padding from 0x14 to 0x20
         0x00280001,  // domain: Send, 40 bytes
         3, 0, 0,     // the IFile's object
         0x49434653, 0, 0, 0,  // Read
         0, 0,                 // option, padding
         0x200, 0,             // offset
         0x4000, 0,            // size
     }),
     RequestKind::Command, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0}, 24,
     {mapped(BufferDirection::Out, 0x300001000, 0x4000, MapMode::NonSecure)}, {}, {}, 3},
    {"HidCreateAppletResourceWithPid", Protocol::Cmif,
     messageOf({
         0x00000004,
         0x8000000a,  // 10 data words, handle descriptor
         0x00000001,  // send pid
         0x00000051, 0,  // the pid, as the kernel fills it in
         0, 0, 0,        // padding from 0x14 to 0x20
         0x49434653, 0, 0, 0,
         0x00000077, 0,  // applet resource user id
     }),
     RequestKind::Command, 0, {0x77, 0, 0, 0, 0, 0, 0, 0}, 12, {}, {}, 0x51},
    {"NvdrvInitializeWithHandles", Protocol::Cmif,
     messageOf({
         0x00000004,
         0x80000009,  // 9 data words, handle descriptor
         0x00000004,  // two copy handles
         0xffff8001,  // the process
         0x0000c001,  // the transfer memory
         0, 0, 0,
         0x49434653, 0, 3, 0,  // Initialize
         0x00300000,           // transfer memory size
     }),
     RequestKind::Command, 3, {0, 0, 0x30, 0}, 8, {}, {0xffff8001, 0x0000c001}},
    {"BinderTransactParcelAuto", Protocol::Cmif,
     messageOf({
         0x01110004,  // type 4, one X, one A, one B
         0x00000c0c,  // 12 data words, one C descriptor (mode 3)
         0x00580000, 0x00010000,    // X: the parcel, 0x58 bytes at 0x10000, index 0
         0, 0, 0,                   // A: empty, the parcel went as X
         0, 0, 0,                   // B: empty, the reply comes back as C
         0, 0,                      // padding from 0x28 to 0x30
         0x49434653, 0, 3, 0,       // TransactParcelAuto
         1, 3, 0,                   // binder id, transaction code, flags
         0, 0,                      // the rest of the slack
         0x00000200,                // out-pointer sizes: 0x200
         0x00020000, 0x02000000,    // C: 0x200 bytes at 0x20000
     }),
     RequestKind::Command, 3, {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, 24,
     {pointer(0x10000, 0x58, 0), mapped(BufferDirection::In, 0, 0, MapMode::Normal),
      mapped(BufferDirection::Out, 0, 0, MapMode::Normal), receive(0x20000, 0x200)}},
    {"CloseSession", Protocol::Cmif, messageOf({0x00000002, 0}), RequestKind::CloseSession, 0, {}, 0},
    {"CloseDomainObject", Protocol::CmifDomain,
     messageOf({
         0x00000004, 0x00000008,
         0, 0,
         0x00000002,  // domain: Close
         2,           // the object closed
         0, 0,
     }),
     RequestKind::CloseObject, 0, {}, 0, {}, {}, {}, 2},
    {"SmGetServiceHandleTipc", Protocol::Tipc,
     messageOf({
         0x00000011,  // type 17: command 1
         0x00000002,  // 2 data words
         0x2d707366,  // "fsp-"
         0x00767273,  // "srv\0"
     }),
     RequestKind::Command, 1, {'f', 's', 'p', '-', 's', 'r', 'v', 0}, 8},
    {"SmRegisterClientTipcWithPid", Protocol::Tipc,
     messageOf({0x00000010, 0x80000000, 0x00000001, 0x00000051, 0}), RequestKind::Command, 0, {}, 0, {}, {}, 0x51},
    {"TipcClose", Protocol::Tipc, messageOf({0x0000000f, 0}), RequestKind::CloseSession, 0, {}, 0},
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReadsEveryPart) {
    const DecodeCase& c = GetParam();
    const Outcome<Request> request = decodeRequest(c.message, c.protocol);
    ASSERT_TRUE(request) << request.fault();
    EXPECT_EQ(request->kind, c.kind);
    EXPECT_EQ(request->command, c.command);
    ASSERT_EQ(request->data.size(), c.dataSize);
    EXPECT_EQ(Bytes(request->data.begin(), request->data.begin() + c.data.size()), c.data);
    EXPECT_EQ(request->buffers, c.buffers);
    EXPECT_EQ(request->copyHandles, c.copyHandles);
    EXPECT_TRUE(request->moveHandles.empty());
    EXPECT_EQ(request->pid, c.pid);
    EXPECT_EQ(request->objectId, c.objectId);
}

std::string caseName(const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Requests, Decode, testing::ValuesIn(Cases), caseName);

TEST(Decode, FindsBuffersByTransferAndDirection) {
    const Outcome<Request> request = decodeRequest(Cases[8].message, Protocol::Cmif);
    ASSERT_TRUE(request) << request.fault();
    const Buffer* reply = request->buffer(BufferTransfer::Receive, BufferDirection::Out);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->address, 0x20000u);
    EXPECT_EQ(request->buffer(BufferTransfer::Mapped, BufferDirection::Out)->size, 0u);
    EXPECT_EQ(request->buffer(BufferTransfer::Mapped, BufferDirection::InOut), nullptr);
    EXPECT_EQ(request->buffer(BufferTransfer::Pointer, BufferDirection::In, 1), nullptr);
}

}  // namespace
