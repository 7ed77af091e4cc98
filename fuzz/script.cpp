// Headless scripts: any bytes parsed as a script. A parse either fails with
// "FILE:LINE: ..." naming a line of the text, or gives steps whose values lie
// in the ranges the runner plays.
#include <switch.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "velkorhost/script_parser.hpp"

namespace {

using Kind = velkorhost::ScriptStep::Kind;

// One day in nanoseconds, the longest wait a step may hold. The 24ULL makes the whole product
// 64-bit, as 86,400 billion does not fit a 32-bit int.
constexpr u64 DayNs = 24ULL * 3600 * 1'000'000'000;
const std::string FileName = "fuzz.script";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Text after the last newline counts as a line even when empty: empty text has one line, "a\n"
    // has two.
    const int lines = int(std::count(text.begin(), text.end(), '\n')) + 1;

    const velkorhost::ScriptParse parse = velkorhost::parseScript(text, FileName);
    if (!parse.script) {
        const std::string prefix = FileName + ":";
        FUZZ_CHECK(parse.error.compare(0, prefix.size(), prefix) == 0);
        // atoi stops at the colon after the digits and gives 0 when there are none, which the
        // check below refuses.
        const int line = std::atoi(parse.error.c_str() + prefix.size());
        FUZZ_CHECK(line >= 1 && line <= lines);
        return 0;
    }

    // Starting at 0 with a strict comparison, this holds steps to lines from 1 up, with no two
    // steps on one line.
    int previousLine = 0;
    for (const velkorhost::ScriptStep& step : parse.script->steps) {
        FUZZ_CHECK(step.line > previousLine && step.line <= lines);
        previousLine = step.line;
        switch (step.kind) {
            case Kind::Press:
            case Kind::Hold:
            case Kind::Release:
                // A stick direction alone is enough: buttons may be 0 when stickDirections is not.
                FUZZ_CHECK((step.set.buttons | step.set.stickDirections) != 0);
                FUZZ_CHECK(!velkorhost::buttonNames(step.set).empty());
                break;
            case Kind::Stick:
                FUZZ_CHECK(step.stick <= 1);
                FUZZ_CHECK(step.x >= JOYSTICK_MIN && step.x <= JOYSTICK_MAX);
                FUZZ_CHECK(step.y >= JOYSTICK_MIN && step.y <= JOYSTICK_MAX);
                break;
            case Kind::TouchDown:
            case Kind::TouchMove:
            case Kind::Tap:
                FUZZ_CHECK(step.x >= 0 && step.x < 1280 && step.y >= 0 && step.y < 720);
                break;
            case Kind::WaitNs:
                FUZZ_CHECK(step.count <= DayNs);
                break;
            case Kind::WaitFrames:
                // 86,400 seconds times 60 frames: at most 5,184,000 frames.
                FUZZ_CHECK(step.count <= DayNs / 1'000'000'000 * 60);
                break;
            case Kind::Screenshot:
                FUZZ_CHECK(step.text.size() >= 5 && step.text.front() != '/');
                break;
            case Kind::AssertExists:
            case Kind::AssertAbsent:
                // Emptiness is tested first because front() on an empty string is undefined.
                FUZZ_CHECK(!step.text.empty() && step.text.front() == '/');
                break;
            default:
                break;
        }
    }
    return 0;
}
