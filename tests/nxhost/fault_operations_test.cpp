// Fault rules name the stand-in's operations exactly: a rule for no operation would never fire.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "nxhost/faults.hpp"
#include "nxhost/operations.hpp"

namespace {

TEST(FaultOperations, ARuleNamesAKnownOperationInItsCase) {
    struct Case {
        const char* text;
        const char* error;  // null: parses
    };
    const Case cases[] = {
        {"fsDirRead@3", nullptr},
        {"serviceDispatchImpl:vi*", nullptr},
        {"waitObjects", nullptr},
        {"fsdirread@3", "unknown operation 'fsdirread' (names keep their case: fsDirRead); the operations: "},
        {"FSFILEREAD=short", "(names keep their case: fsFileRead)"},
        {"fsFrobnicate:*/x", "unknown operation 'fsFrobnicate'; the operations: framebufferBegin framebufferClose"},
        {"fsDirRead ", "unknown operation 'fsDirRead '"},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<nxhost::FaultRule> rule = nxhost::parseFaultRule(c.text, &why);
        if (c.error == nullptr) {
            EXPECT_TRUE(rule) << c.text << ": " << why;
            continue;
        }
        EXPECT_FALSE(rule) << c.text;
        EXPECT_NE(why.find(c.error), std::string::npos) << c.text << ": " << why;
        EXPECT_NE(why.find(" viSetLayerZ waitObjects"), std::string::npos) << "the whole list: " << why;
    }
}

// Every name the stand-in's calls give the fault table (their camel-case names, quoted) is one a
// rule may name: an operation added without its name in the list could not be made to fail.
TEST(FaultOperations, EveryOperationTheStandInChecksIsKnown) {
    const std::regex quoted("\"([a-z]+[A-Z][A-Za-z0-9]*)\"");
    int seen = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(VELKOR_SOURCE_DIR "/libs/nxhost")) {
        if (e.path().parent_path().filename() != "src") continue;  // each layer's own sources
        if (e.path().extension() != ".cpp" && e.path().extension() != ".hpp") continue;
        if (e.path().filename() == "operations.cpp") continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator m(source.begin(), source.end(), quoted), end; m != end; ++m) {
            seen++;
            EXPECT_TRUE(nxhost::isKnownOperation((*m)[1].str())) << (*m)[1] << " in " << e.path().filename();
        }
    }
    EXPECT_GT(seen, 0) << "the sources were read";
}

}  // namespace
