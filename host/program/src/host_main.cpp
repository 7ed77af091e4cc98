#include "velkorhost/host_main.hpp"

#include <orvo.hpp>

#include <cstdio>
#include <string>

#include "nxemu/console_binary.hpp"
#include "nxhost/screenshot.hpp"
#include "nxhost/sdcard.hpp"
#include "velkorhost/console_binary_main.hpp"
#include "velkorhost/headless.hpp"
#include "velkorhost/options.hpp"
#include "velkorhost/screenshot_writer.hpp"
#include "velkorhost/usage.hpp"
#include "velkorhost/window.hpp"

namespace velkorhost {

int hostMain(int argc, char** argv, ProgramMain programMain, const char* name, const char* version,
             CatalogueLister lister, AutoStartSwitcher switcher) {
    ParseResult parsed = parseOptions(argc, argv, &nxemu::systemCallFaults());
    if (!parsed.options) {
        // The one line that matters, not scrolled away by the whole help.
        std::fprintf(stderr, "%s: %s\n%s: --help lists every option\n", name, parsed.error.c_str(), name);
        return 2;
    }
    const HostOptions& options = *parsed.options;
    for (const std::string& notice : parsed.notices) std::fprintf(stderr, "%s: %s\n", name, notice.c_str());
    if (options.help) {
        std::fputs(usage(name).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", name, version != nullptr ? version : "(built without a version)");
        return 0;
    }

    /* The card must be a directory that exists; nothing is created for it. */
    if (options.sdGiven) {
        const std::string problem = nxhost::SdCard::checkRoot(options.console.sdRoot);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
            return 2;
        }
    }

    /* A picture that is no regular file, or too large to read, is refused before any front end opens. */
    if (!options.background.empty()) {
        if (auto unfit = nxhost::pictureFileUnfit(options.background)) {
            std::fprintf(stderr, "%s: --background %s: %s\n", name, options.background.c_str(), unfit->c_str());
            return 2;
        }
    }

    if (options.list) {
        if (lister != nullptr) return lister(options, name);
        std::fprintf(stderr, "%s: --list: this program has no catalogue to list\n", name);
        return 2;
    }
    if (options.autoStart.command != AutoStartCommand::None) {
        if (switcher != nullptr) return switcher(options, name);
        std::fprintf(stderr, "%s: this program has no modules to switch\n", name);
        return 2;
    }

    /* Where screenshots go (a script's, the window's F12): found unusable now, not at the first one. */
    if (!options.outDir.empty()) {
        if (auto unusable = prepareScreenshotDirectory(options.outDir)) {
            std::fprintf(stderr, "%s: --out %s: %s\n", name, options.outDir.c_str(), unusable->c_str());
            return 2;
        }
    }

    /* The console's own binary, refused before any front end opens when the loader would refuse it. */
    if (!options.consoleBinary.empty()) {
        std::string error;
        auto binary = consoleBinaryProgram(options.consoleBinary, &error);
        if (!binary) {
            std::fprintf(stderr, "%s: --console-binary %s\n", name, error.c_str());
            return 2;
        }
        programMain = *binary;
    }

    orvo::gfx::Renderer& renderer = orvo::gfx::Renderer::get();
    renderer.setReferencePath(options.redraw == RedrawMode::Reference);
    renderer.setDamageTracking(options.redraw == RedrawMode::Damage);

    if (options.headless) return runHeadless(options, programMain, name);
    return runWindow(options, programMain, name);
}

}  // namespace velkorhost
