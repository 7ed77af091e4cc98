#include "error_code.hpp"

#include <cstdio>

std::string errorCode(Result rc) {
    // "2511-8191" at most: the module has 9 bits, the description 13.
    char code[10];
    std::snprintf(code, sizeof code, "%04u-%04u", unsigned(2000 + R_MODULE(rc)), unsigned(R_DESCRIPTION(rc)));
    return code;
}
