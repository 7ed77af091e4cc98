/*
 * Turns the trace of a run without failures into the list of failing runs to make. parseTrace
 * reads the calls, everyFailCase numbers them per operation and asks onFailure how each must end,
 * and sample thins the result. The order of the calls must be kept throughout, since rules count
 * by it and onFailure looks at a call's neighbours. The thread pool at the end knows nothing of
 * the cases.
 */
#include "fail_matrix.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

namespace failpoints {

std::vector<TracedCall> parseTrace(const std::string& err) {
    std::vector<TracedCall> calls;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[nx] ", 0) != 0) continue;
        const size_t open = line.find('(');
        if (open == std::string::npos) continue;
        TracedCall call;
        // The prefix is 5 characters: in "[nx] fsDirRead(" the parenthesis is at 14, which leaves
        // the 9 of "fsDirRead".
        call.op = line.substr(5, open - 5);
        // The arguments may hold "->" and parentheses of their own (outputs): the result is the last arrow.
        const size_t arrow = line.rfind(") -> 0x");
        call.hasResult = arrow != std::string::npos && arrow > open;
        const size_t close = call.hasResult ? arrow : line.rfind(')');
        // With no closing parenthesis the rest of the line is taken.
        call.args = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        calls.push_back(std::move(call));
    }
    return calls;
}

// Needs i below calls.size(), and the whole trace, not one call, as two operations are judged by
// their surroundings.
OnFailure onFailure(const std::vector<TracedCall>& calls, size_t i) {
    const TracedCall& call = calls[i];
    static const std::set<std::string> fatal = {
        // The start hook's services.
        "fsInitialize", "hidInitialize", "plInitialize", "pmdmntInitialize", "hidsysInitialize", "setsysInitialize",
        // The renderer's display, layer, framebuffers and fonts.
        "viInitialize", "viOpenDisplay", "viGetDisplayVsyncEvent", "viCreateManagedLayer", "viCreateLayer",
        "viSetLayerScalingMode", "viSetLayerZ", "viSetLayerSize", "viSetLayerPosition", "nwindowCreateFromLayer",
        "framebufferCreate", "setInitialize", "plGetSharedFontByType", "setMakeLanguage"};
    if (call.op == "smInitialize") {
        // Recurses through several smInitialize in a row; one that ends the trace goes on.
        return i + 1 < calls.size() && onFailure(calls, i + 1) != OnFailure::GoesOn ? OnFailure::FatalThroughWhatFollows
                                                                                  : OnFailure::GoesOn;
    }
    if (call.op == "plGetSharedFontByType") {
        // After the extended font, the renderer asks for the other shared fonts, which it gets by without.
        for (size_t k = 0; k < i; k++) {
            // Only earlier calls count, so the request for the extended font is itself still
            // fatal.
            if (calls[k].op == call.op && calls[k].args.rfind("NintendoExt", 0) == 0) return OnFailure::GoesOn;
        }
        return OnFailure::Fatal;
    }
    // The comma keeps longer command numbers that begin with 6000 out.
    const bool layerStack = call.op == "serviceDispatchImpl" && call.args.find("cmd=6000,") != std::string::npos;
    return layerStack || fatal.count(call.op) != 0 ? OnFailure::Fatal : OnFailure::GoesOn;
}

std::string FailCase::rule() const { return op + "@" + std::to_string(index) + (fromThenOn ? "+" : ""); }

std::vector<FailCase> everyFailCase(const std::vector<TracedCall>& calls) {
    std::map<std::string, std::vector<OnFailure>> byOp;  // each call of an operation, in order
    // The home menu, looked up first, is the first whose input the overlay takes: the requests
    // (by their count) that block it and that last permit it again.
    std::string home;
    u32 homeBlocked = 0, homePermitted = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        // Calls without a result cannot fail, so they take no index.
        if (!calls[i].hasResult) continue;
        std::vector<OnFailure>& ends = byOp[calls[i].op];
        ends.push_back(onFailure(calls, i));
        if (calls[i].op != "serviceDispatchImpl") continue;
        const std::string& args = calls[i].args;
        const size_t blocks = args.find("permitInput=0, aruid=");
        if (home.empty() && blocks != std::string::npos) {
            // Keeps the text from "aruid=" to the end, which a later permit must end with to be
            // the same program's.
            home = args.substr(blocks + std::strlen("permitInput=0, "));
            homeBlocked = u32(ends.size());
        } else if (const std::string permits = "permitInput=1, " + home;
                   !home.empty() && args.size() >= permits.size() &&
                   args.compare(args.size() - permits.size(), permits.size(), permits) == 0) {
            // Overwritten by each later permit, so the last one stays.
            homePermitted = u32(ends.size());
        }
    }
    std::vector<FailCase> cases;
    for (const auto& [op, ends] : byOp) {
        for (u32 i = 1; i <= ends.size(); i++) {
            cases.push_back(FailCase{op, i, false, ends[i - 1]});
            // A lasting failure ends at the first call from i on that is not survivable. With
            // GoesOn, Fatal, GoesOn, starting at 1 gives Fatal and starting at 3 gives GoesOn.
            auto first =
                std::find_if(ends.begin() + (i - 1), ends.end(), [](OnFailure e) { return e != OnFailure::GoesOn; });
            // If request 4 blocks and 9 permits, failing from 5 to 9 on loses the input. From 4 on
            // the block itself fails; from 10 on the input is already back.
            const bool inputBack = op != "serviceDispatchImpl" || i <= homeBlocked || i > homePermitted;
            cases.push_back(FailCase{op, i, true, first == ends.end() ? OnFailure::GoesOn : *first, inputBack});
        }
    }
    return cases;
}

std::vector<FailCase> sample(const std::vector<FailCase>& all, size_t perOperation) {
    std::map<std::string, u32> calls;  // operation -> its number of calls
    for (const FailCase& c : all) calls[c.op] = std::max(calls[c.op], c.index);
    std::map<std::string, std::set<u32>> picked;
    for (const auto& [op, n] : calls) {
        std::set<u32>& at = picked[op];
        const size_t k = std::min<size_t>(perOperation, n);
        // With 6 picks of 11 calls this gives 1, 3, 5, 7, 9, 11. A single pick is handled apart,
        // as it would divide by zero.
        for (size_t j = 0; j < k; j++) at.insert(u32(k == 1 ? 1 : 1 + j * (n - 1) / (k - 1)));
    }
    std::vector<FailCase> out;
    for (const FailCase& c : all) {
        if (picked[c.op].count(c.index)) out.push_back(c);
    }
    return out;
}

unsigned parallelRuns() {
    if (const char* jobs = std::getenv("VELKOR_JOBS")) {
        const long n = std::strtol(jobs, nullptr, 10);
        // Text that is no number, zero and negative values fall through to the CPU count, which
        // may itself be reported as 0.
        if (n > 0) return unsigned(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void forEachInParallel(size_t count, unsigned jobs, const std::function<void(size_t)>& run) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::max(1u, jobs); w++) {
        workers.emplace_back([&] {
            // The atomic increment hands each index to one thread only. Calls of run overlap, so
            // it must not write shared data unguarded, and an exception leaving it would end the
            // process.
            for (size_t i; (i = next++) < count;) run(i);
        });
    }
    // The workers use this function's locals by reference, so they must finish before it returns.
    for (std::thread& t : workers) t.join();
}

}  // namespace failpoints
