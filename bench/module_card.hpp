// Generated cards of modules, for the benchmarks: the module manager's own screen in-process,
// and velkor itself run headless.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "temp_dir.hpp"

extern char** environ;

namespace bench {

/**
 * Replaces the modules on the card in @p card with @p count generated ones, made by
 * tools/generate-card so that the benchmarks and the README's commands measure the same card.
 */
inline void writeModules(const testsupport::TempDir& card, int count) {
    std::string script = VELKOR_SOURCE_DIR "/tools/generate-card";
    std::string n = std::to_string(count);
    std::string dir = card.path().string();
    char* argv[] = {script.data(), n.data(), dir.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: %s %s %s failed\n", argv[0], argv[1], argv[2]);
        std::exit(1);
    }
}

}  // namespace bench
