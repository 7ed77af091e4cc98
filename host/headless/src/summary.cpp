#include "velkorhost/summary.hpp"

#include <cstdio>
#include <system_error>

namespace velkorhost {

namespace {

std::string shown(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(p, ec);
    return (ec ? p : absolute).string();
}

}  // namespace

std::string formatSummary(const char* name, const RunSummary& s) {
    const std::string prefix = std::string(name) + ": ";
    std::string out;
    auto line = [&](const std::string& text) { out += prefix + text + "\n"; };

    char clock[64];
    std::snprintf(clock, sizeof clock, "%.3f s on the %s clock", double(s.virtualNs) / 1e9,
                  s.virtualClock ? "virtual" : "real");
    line(std::to_string(s.framesPresented) + " frames presented in " + clock);
    for (const ScreenshotFiles& shot : s.screenshots) {
        line("screenshot " + shown(shot.framebuffer) + " and " + shown(shot.screen));
    }
    line(std::to_string(s.assertionsPassed) + (s.assertionsPassed == 1 ? " assertion" : " assertions") + " passed");
    if (!s.stoppedAt.empty()) line("the script stopped at " + s.stoppedAt);
    if (s.programStatus) {
        line("the program ended with status " + std::to_string(*s.programStatus));
    } else {
        line("the program was still running at the end of the script; it was ended");
    }
    return out;
}

}  // namespace velkorhost
