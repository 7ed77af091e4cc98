/*
 * Turns the figures of a finished run into text for the user, each line starting with the given
 * name and ending in a newline. The run summary goes from frames and screenshots through
 * assertions and the program's end to its heap. Peak memory of the host process is a separate text
 * because it is asked of the system at the moment of the call, while the summary depends on the
 * figures handed in.
 */
#include "velkorhost/summary.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <system_error>

#include "velkorhost/running_programs.hpp"

namespace velkorhost {

namespace {

// The error_code form does not throw for a failed lookup; the path is then shown as it was given.
std::string shown(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(p, ec);
    return (ec ? p : absolute).string();
}

/** Rounded up, so that a few bytes left do not read as none. */
std::string kib(u64 bytes) { return std::to_string((bytes + 1023) / 1024) + " KiB"; }

}  // namespace

std::string formatSummary(const char* name, const RunSummary& s) {
    const std::string prefix = std::string(name) + ": ";
    std::string out;
    auto line = [&](const std::string& text) { out += prefix + text + "\n"; };

    // Virtual time is in nanoseconds: 1,500,000,000 gives "1.500 s".
    char clock[64];
    std::snprintf(clock, sizeof clock, "%.3f s on the %s clock", double(s.virtualNs) / 1e9,
                  s.virtualClock ? "virtual" : "real");
    line(std::to_string(s.framesPresented) + " frames presented in " + clock);
    for (const ScreenshotFiles& shot : s.screenshots) {
        line("screenshot " + shown(shot.framebuffer) + " and " + shown(shot.screen));
    }
    line(std::to_string(s.assertionsPassed) + (s.assertionsPassed == 1 ? " assertion" : " assertions") + " passed");
    if (!s.stoppedAt.empty()) line("the script stopped at " + s.stoppedAt);
    // Tests whether there is a status, not its value, so a program that ended with 0 counts as
    // ended.
    if (s.programStatus) {
        line("the program ended with status " + std::to_string(*s.programStatus));
    } else {
        line("the program was still running at the end of the script; it was ended");
    }
    line("programs running: " + formatRunningPrograms(s.running));
    char budget[nxhost::heap::SizeTextCapacity];
    nxhost::heap::formatSize(s.heapBudget, budget);
    // Comes before the heap figures, so for a console binary they are not shown even if present.
    if (s.consoleBinary) {
        line("the program's heap: the console binary's own memory (budget " + std::string(budget) +
             ", the heap its loader gave), not counted here");
    } else if (s.programHeap) {
        line("the program's heap: peak " + kib(s.programHeap->peakBytes) + " (budget " + budget + "), " +
             kib(s.programHeap->bytes) + " at the end");
    } else {
        line("the program's heap: not counted in this build (budget " + std::string(budget) + ", not enforced)");
    }
    return out;
}

std::string formatPeakResidentMemory(const char* name) {
    rusage usage{};
    // ru_maxrss is in KiB on Linux.
    const bool known = getrusage(RUSAGE_SELF, &usage) == 0;
    // A failed call gives "unknown" rather than the zero the structure started with.
    const std::string figure = known ? std::to_string(usage.ru_maxrss) + " KiB" : "unknown";
    return std::string(name) + ": the process's peak resident memory: " + figure + "\n";
}

}  // namespace velkorhost
