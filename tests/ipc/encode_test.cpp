// Answers encoded byte for byte as the client's library reads them, against words worked out by
// hand; and answers that cannot be written refused, the buffer left as it was.
#include <nxipc/codec.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_words.hpp"

namespace {

using namespace nxipc;

Request answered(Protocol protocol, RequestKind kind = RequestKind::Command, std::uint32_t objectId = 0) {
    return ipctest::requestOf(protocol, kind, 0, objectId);
}

struct EncodeCase {
    const char* name;
    Request request;
    Response response;
    std::vector<std::uint32_t> words;
};

const EncodeCase Cases[] = {
    {"QueryPointerBufferSize", answered(Protocol::Cmif, RequestKind::Control), Response().out(std::uint16_t{0x1000}),
     {
         0x00000000,  // type 0
         0x00000009,  // 9 data words: slack, header, 2 bytes
         0, 0,        // padding to 0x10
         0x4f434653,  // "SFCO"
         0,           // version
         0,           // result
         0,           // token
         0x00001000,  // the size
         0, 0,        // the rest of the slack
     }},
    // A domain's control command is answered without the domain header.
    {"ConvertToDomain", answered(Protocol::CmifDomain, RequestKind::Control), Response().out(std::uint32_t{1}),
     {0, 0x00000009, 0, 0, 0x4f434653, 0, 0, 0, 1, 0, 0}},
    {"DomainCommandWithOutObject", answered(Protocol::CmifDomain, RequestKind::Command, 1), Response().object(2),
     {
         0, 0x0000000d,  // 13 data words: slack, domain header, header, one object
         0, 0,
         1, 0, 0, 0,     // domain: one out object
         0x4f434653, 0, 0, 0,
         2,              // the new object's id
         0, 0,
     }},
    {"DomainCommandWithOutData", answered(Protocol::CmifDomain, RequestKind::Command, 3),
     Response().out(std::uint64_t{0x4000}),
     {0, 0x0000000e, 0, 0, 0, 0, 0, 0, 0x4f434653, 0, 0, 0, 0x4000, 0, 0, 0}},
    {"SessionAsMoveHandle", answered(Protocol::Cmif), Response().move(0xd001),
     {
         0,
         0x80000008,  // 8 data words, handle descriptor
         0x00000020,  // one move handle
         0x0000d001,
         0x4f434653, 0, 0, 0,  // at 0x10, aligned already
         0, 0, 0, 0,
     }},
    {"SharedMemoryAsCopyHandle", answered(Protocol::Cmif), Response().copy(0xc002).out(std::uint32_t{0x40000}),
     {0, 0x80000009, 0x00000002, 0x0000c002, 0x4f434653, 0, 0, 0, 0x40000, 0, 0, 0, 0}},
    {"FailedCommand", answered(Protocol::CmifDomain, RequestKind::Command, 2), Response().fail(0x202),
     {0, 0x0000000c, 0, 0, 0, 0, 0, 0, 0x4f434653, 0, 0x202, 0, 0, 0}},
    {"OutPointerDescribed", answered(Protocol::Cmif), Response().pointer(0x20000, 0x1c, 0),
     {
         0x00010000,  // type 0, one X
         0x00000008,
         0x001c0000,  // X: index 0, 0x1c bytes
         0x00020000,  // X: at 0x20000
         0x4f434653, 0, 0, 0,
         0, 0, 0, 0,
     }},
    {"TipcServiceHandle", answered(Protocol::Tipc), Response().move(0xd003),
     {
         0,
         0x80000001,  // one data word, handle descriptor
         0x00000020,  // one move handle
         0x0000d003,
         0,           // result
     }},
    {"TipcFailed", answered(Protocol::Tipc), Response().fail(0xe15), {0, 1, 0xe15}},
    {"TipcOutData", answered(Protocol::Tipc), Response().out(std::uint8_t{7}), {0, 2, 0, 7}},
};

class Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, WritesEveryWord) {
    const EncodeCase& c = GetParam();
    ipctest::Buffer out;
    out.fill(0xee);  // what the request left
    const Outcome<std::size_t> size = encodeResponse(c.request, c.response, out);
    ASSERT_TRUE(size) << size.fault();
    ASSERT_EQ(*size, c.words.size() * 4);
    EXPECT_EQ(ipctest::wordsOf(out, *size), c.words);
    EXPECT_EQ(out[*size], 0xee) << "written past the answer";
}

std::string caseName(const testing::TestParamInfo<EncodeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Responses, Encode, testing::ValuesIn(Cases), caseName);

TEST(Encode, RefusesWhatDoesNotFit) {
    struct Case {
        const char* name;
        Request request;
        Response response;
        const char* fault;
    };
    Response tooManyHandles;
    for (int i = 0; i < 16; i++) tooManyHandles.copy(0xc000 + i);
    Response tooMuchData;
    tooMuchData.data.resize(0xd9);
    const Case cases[] = {
        {"an object outside a domain", answered(Protocol::Cmif), Response().object(2), "only to a domain's command"},
        {"an object to a domain's control", answered(Protocol::CmifDomain, RequestKind::Control), Response().object(2),
         "only to a domain's command"},
        {"an object in tipc", answered(Protocol::Tipc), Response().object(2), "only to a domain's command"},
        {"16 copy handles", answered(Protocol::Cmif), tooManyHandles, "16 copy handles do not fit"},
        {"raw data past the buffer", answered(Protocol::Cmif), tooMuchData, "more than the buffer's 0x100"},
        {"an X address of 43 bits", answered(Protocol::Cmif), Response().pointer(1ull << 42, 4, 0),
         "does not fit its bits"},
        {"an X index of 64", answered(Protocol::Cmif), Response().pointer(0x1000, 4, 64), "does not fit its bits"},
    };
    for (const Case& c : cases) {
        ipctest::Buffer out;
        out.fill(0xee);
        const Outcome<std::size_t> size = encodeResponse(c.request, c.response, out);
        ASSERT_FALSE(size) << c.name;
        EXPECT_NE(size.fault().find(c.fault), std::string::npos) << c.name << ": " << size.fault();
        ipctest::Buffer untouched;
        untouched.fill(0xee);
        EXPECT_EQ(out, untouched) << c.name;
    }
}

// The most output a plain answer holds, 0xd8 bytes: the header, the 16 bytes of slack and the
// output reach the buffer's end (a byte more is refused above).
TEST(Encode, FillsTheBufferToItsEnd) {
    Response response;
    response.data.assign(0xd8, 0x5a);
    ipctest::Buffer out{};
    const Outcome<std::size_t> size = encodeResponse(answered(Protocol::Cmif), response, out);
    ASSERT_TRUE(size) << size.fault();
    EXPECT_EQ(*size, 0x100u);
    EXPECT_EQ(out[0x1f], 0);
    EXPECT_EQ(out[0x20], 0x5a);
    EXPECT_EQ(out[0xf7], 0x5a);
    EXPECT_EQ(out[0xf8], 0);
}

}  // namespace
