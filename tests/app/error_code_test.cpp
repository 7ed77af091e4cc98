// A result in the console's error-code form.
#include <gtest/gtest.h>

#include "error_code.hpp"

namespace {

TEST(ErrorCode, ModulePlus2000ThenDescription) {
    struct Case {
        Result rc;
        const char* code;
    };
    const Case cases[] = {
        {0x202, "2002-0001"},       // fs: path not found
        {0x10801, "2001-0132"},     // kernel: out of resource
        {0x7CF59, "2345-0999"},     // the system library's own module
        {0x320002, "2002-6400"},    // fs: permission denied, four digits of description
        {0x40F, "2015-0002"},       // pm: already started
        {0x3FFFFF, "2511-8191"},    // the largest module and description
        {0xFFC00202, "2002-0001"},  // bits above the description are no part of it
        {0x1, "2001-0000"},         // a description of 0 keeps its four digits
    };
    for (const Case& c : cases) EXPECT_EQ(errorCode(c.rc), c.code) << std::hex << c.rc;
}

}  // namespace
