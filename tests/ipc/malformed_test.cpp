// Messages that cannot be read: each refused with what is wrong, nothing read past the 0x100
// bytes (the sanitizers watch the buffer's end).
#include <nxipc/codec.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "message_words.hpp"

namespace {

using namespace nxipc;
using ipctest::messageOf;

// Builds command buffers word by word and checks what decodeRequest makes of them. The first test
// walks a table whose rows pair a protocol and a message with a piece of the expected fault text.
// The second decodes a message that fills the buffer exactly and has to be accepted.
TEST(Malformed, RefusedWithTheReason) {
    struct Case {
        const char* name;
        Protocol protocol;
        ipctest::Buffer message;
        // Only a part of the fault text, searched for with find; the offsets in it count bytes
        // from the start of the message.
        const char* fault;
    };
    // The offsets follow from the counts in the first words. Fifteen A descriptors of 12 bytes
    // after the 8-byte header end at 8 + 180 = 0xbc, and fifteen B would end at 368, past 256. In
    // the domain rows 12 data words end at 56 and the domain header takes 16 to 32, which leaves
    // 24 bytes: too few for 16 of payload and three 4-byte object ids.
    const Case cases[] = {
        {"fifteen A and fifteen B", Protocol::Cmif, messageOf({0x0ff00004, 0}), "the B descriptors at 0xbc run past"},
        {"1023 data words", Protocol::Cmif, messageOf({0x00000004, 0x000003ff}), "the raw data words at 0x8 run past"},
        {"handles then data past the end", Protocol::Cmif,
         messageOf({0x000e0004, 0x80000004, 0x000001ff}), "the raw data words at 0xfc run past"},
        {"C descriptors past the end", Protocol::Cmif, messageOf({0x00000004, 0x00003c28}),
         "the C descriptors at 0xa8 run past"},
        {"receive list offset past the end", Protocol::Cmif, messageOf({0x00000004, 0x7ff00c08}),
         "the receive list offset 0x1ffc lies past"},
        {"no room for the header", Protocol::Cmif, messageOf({0x00000004, 0x00000004}),
         "no room for the CMIF header"},
        {"no data words at all", Protocol::Cmif, messageOf({0x00000005, 0}), "no room for the CMIF header"},
        {"an answer's magic", Protocol::Cmif, messageOf({0x00000004, 0x00000008, 0, 0, 0x4f434653, 0, 1, 0}),
         "magic is 0x4f434653, not SFCI"},
        {"no magic", Protocol::Cmif, messageOf({0x00000005, 0x00000008}), "magic is 0x00000000"},
        {"legacy request", Protocol::Cmif, messageOf({0x00000001, 0x00000008, 0, 0, 0x49434653}),
         "legacy CMIF message type 1"},
        {"tipc type on a cmif session", Protocol::Cmif, messageOf({0x00000011, 0}), "type 17 is not a CMIF request"},
        {"invalid type", Protocol::Cmif, messageOf({0, 0x00000008, 0, 0, 0x49434653}), "type 0 is not a CMIF request"},
        {"cmif type on a tipc session", Protocol::Tipc, messageOf({0x00000004, 0x00000008}),
         "type 4 is not a TIPC request"},
        {"domain payload past the data words", Protocol::CmifDomain,
         messageOf({0x00000004, 0x0000000c, 0, 0, 0x01000001, 1, 0, 0, 0x49434653}),
         "256 bytes of payload and 0 objects do not fit"},
        {"domain objects past the data words", Protocol::CmifDomain,
         messageOf({0x00000004, 0x0000000c, 0, 0, 0x00100301, 1, 0, 0, 0x49434653}),
         "16 bytes of payload and 3 objects do not fit"},
        {"domain payload shorter than its header", Protocol::CmifDomain,
         messageOf({0x00000004, 0x0000000c, 0, 0, 0x00080001, 1, 0, 0, 0x49434653}),
         "8 bytes of payload and 0 objects do not fit"},
        {"domain type 3", Protocol::CmifDomain, messageOf({0x00000004, 0x0000000c, 0, 0, 0x00100003, 1}),
         "type is 3, neither Send nor Close"},
        {"domain object 0", Protocol::CmifDomain, messageOf({0x00000004, 0x0000000c, 0, 0, 0x00100001, 0}),
         "addresses object 0"},
        {"no room for the domain header", Protocol::CmifDomain, messageOf({0x00000004, 0x00000004}),
         "no room for the domain header"},
    };
    for (const Case& c : cases) {
        // The message alone on the heap, so that a read past its end is caught.
        auto bytes = std::make_unique<ipctest::Buffer>(c.message);
        const Outcome<Request> request = decodeRequest(*bytes, c.protocol);
        // Ends the test at the first row that is accepted, because the next line needs a refused
        // request to read the fault from.
        ASSERT_FALSE(request) << c.name;
        EXPECT_NE(request.fault().find(c.fault), std::string::npos) << c.name << ": " << request.fault();
    }
}

// Thirteen C descriptors end at the buffer's last byte: the largest receive list still fits.
TEST(Malformed, AListEndingAtTheLastByteIsRead) {
    // 36 data words (0x24) end at 8 + 144 = 152, and 13 descriptors of 8 bytes take the remaining
    // 104, up to 256. The refused row above has 40 data words, so its list would end at 272.
    auto bytes = std::make_unique<ipctest::Buffer>(messageOf({0x00000005, 0x00003c24, 0, 0, 0x49434653, 0, 3, 0}));
    const Outcome<Request> request = decodeRequest(*bytes, Protocol::Cmif);
    ASSERT_TRUE(request) << request.fault();
    EXPECT_EQ(request->buffers.size(), 13u);
}

}  // namespace
