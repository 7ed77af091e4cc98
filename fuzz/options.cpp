// The host program's command line, parsed only (the program never runs): the arguments are the
// input's NUL-separated pieces after "velkor". A command line is taken or refused with a reason,
// and what is taken holds only what the options allow: the program's own arguments in their
// order, and each value inside its option's range.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "velkorhost/options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = {"velkor"};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= input.size();) {
        const size_t nul = input.find('\0', start);
        const size_t end = nul == std::string_view::npos ? input.size() : nul;
        if (size > 0) args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    const velkorhost::ParseResult parsed = velkorhost::parseOptions(int(args.size()), argv.data());
    if (!parsed.options) {
        FUZZ_CHECK(!parsed.error.empty());
        return 0;
    }
    FUZZ_CHECK(parsed.error.empty());
    const velkorhost::HostOptions& o = *parsed.options;

    // The program's arguments: argv[0], then some of the arguments given, in their order.
    FUZZ_CHECK(!o.programArgs.empty() && o.programArgs[0] == "velkor");
    size_t next = 1;
    for (size_t i = 1; i < o.programArgs.size(); i++) {
        while (next < args.size() && args[next] != o.programArgs[i]) next++;
        FUZZ_CHECK(next < args.size());
        next++;
    }

    // Values within their options' ranges.
    FUZZ_CHECK(o.scale == 0 || (o.scale > 0.05 && o.scale <= 4));
    FUZZ_CHECK(o.console.moduleLimit <= 1000);
    FUZZ_CHECK(!o.sdGiven || !o.console.sdRoot.empty());
    FUZZ_CHECK(o.script.empty() || o.headless);
    for (const nxhost::FaultRule& rule : o.console.faults) FUZZ_CHECK(!rule.op.empty() && rule.result != 0);
    return 0;
}
