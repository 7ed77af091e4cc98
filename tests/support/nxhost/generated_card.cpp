/*
 * Runs the card generator as a child process and waits for it; only a normal exit with status 0
 * counts as success.
 */
#include "generated_card.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

bool generateCard(const std::filesystem::path& dir, int count, GeneratedCard kind) {
    std::vector<std::string> args = {VELKOR_SOURCE_DIR "/tools/generate-card"};
    if (kind == GeneratedCard::CjkModules) args.push_back("--cjk");
    if (kind == GeneratedCard::Bare) args.push_back("--bare");
    args.push_back(std::to_string(count));
    args.push_back(dir.string());
    // These pointers lead into the strings of args, which must stay unchanged until the spawn. The
    // null pointer marks the list's end.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
