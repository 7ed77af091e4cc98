// The --fail rule parser on any text, then the parsed rule on the calls it is made for. A rule
// parses or says why not; written back in its own syntax it parses to the same rule; and the
// calls it fails are those its occurrence names, counted among the calls its pattern matches.
//
// The input is the rule; after a NUL, the path of the calls made against it (else the pattern
// itself, which then matches as a literal where it has no wildcards).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "nxhost/faults.hpp"

namespace {

/** The rule in the parser's own syntax. */
std::string written(const nxhost::FaultRule& rule) {
    std::string text = rule.op;
    if (!rule.pathPattern.empty()) text += ":" + rule.pathPattern;
    if (rule.occurrence != 0) text += "@" + std::to_string(rule.occurrence) + (rule.andAfter ? "+" : "");
    if (rule.shortRead) {
        text += "=short";
        if (rule.shortReadBytes != nxhost::OneByteShort) text += ":" + std::to_string(rule.shortReadBytes);
    } else if (rule.result != nxhost::InjectedFailure) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "=0x%" PRIX32, rule.result);
        text += hex;
    }
    return text;
}

bool same(const nxhost::FaultRule& a, const nxhost::FaultRule& b) {
    return a.op == b.op && a.pathPattern == b.pathPattern && a.occurrence == b.occurrence &&
           a.andAfter == b.andAfter && a.result == b.result && a.shortRead == b.shortRead &&
           a.shortReadBytes == b.shortReadBytes;
}

bool hasAny(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != std::string::npos; }

bool hasWildcard(std::string_view pattern) { return hasAny(pattern, "*?[\\"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);

    std::string why;
    const std::optional<nxhost::FaultRule> rule = nxhost::parseFaultRule(text, &why);
    if (!rule) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(!rule->op.empty());
    FUZZ_CHECK(rule->result != 0);
    FUZZ_CHECK(!rule->shortRead || rule->op == "fsFileRead");
    FUZZ_CHECK(rule->occurrence != 0 || !rule->andAfter);

    // Written back, it reads the same: unless a name holds the separators that the parser
    // looks for from the end, which then end up elsewhere.
    if (!hasAny(rule->op, ":@=") && !hasAny(rule->pathPattern, "@=")) {
        std::string again;
        const std::optional<nxhost::FaultRule> reread = nxhost::parseFaultRule(written(*rule), &again);
        FUZZ_CHECK(reread && same(*reread, *rule));
    }

    // The calls it fails: among those its pattern matches, the n-th, with '+' every later one
    // too, or with no occurrence all of them.
    const std::string path = nul != std::string_view::npos ? std::string(input.substr(nul + 1)) : rule->pathPattern;
    nxhost::FaultRule any{rule->op, rule->pathPattern};
    nxhost::Faults probe;
    probe.add(any);
    const bool matches = probe.check(rule->op, std::string_view(path)).result != 0;
    if (rule->pathPattern.empty() || (!hasWildcard(rule->pathPattern) && path == rule->pathPattern))
        FUZZ_CHECK(matches);

    nxhost::Faults faults;
    faults.add(*rule);
    const u32 n = rule->occurrence;
    const u32 calls = n <= 64 ? n + 2 : 3;
    for (u32 call = 1; call <= calls; call++) {
        const nxhost::FaultEffect other = faults.check(rule->op + "x", std::string_view(path));
        FUZZ_CHECK(other.result == 0 && !other.shortRead);
        const nxhost::FaultEffect effect = faults.check(rule->op, std::string_view(path));
        const bool hit = effect.result != 0 || effect.shortRead;
        FUZZ_CHECK(hit == (matches && (n == 0 || call == n || (rule->andAfter && call > n))));
        if (hit) FUZZ_CHECK(rule->shortRead ? effect.shortRead && effect.shortReadBytes == rule->shortReadBytes
                                            : effect.result == rule->result && !effect.shortRead);
    }
    return 0;
}
