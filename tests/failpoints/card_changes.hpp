#pragma once

// What a run may change on the card: the flags directories and boot2 flags of the modules the
// main screen lists, nothing else.

#include <switch/types.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace failpoints {

/** One path of a tree: its kind and, for a file, its bytes. */
struct TreeEntry {
    enum class Kind { File, Directory, Other } kind = Kind::Other;
    std::string content;

    bool operator==(const TreeEntry& o) const { return kind == o.kind && content == o.content; }
    bool operator!=(const TreeEntry& o) const { return !(*this == o); }
};

/** Every path below a root, relative to it ("a/b", "/" as separator). */
using TreeSnapshot = std::map<std::string, TreeEntry>;

TreeSnapshot snapshot(const std::filesystem::path& root);

/**
 * The program ids of the modules a card lists: every directory of /atmosphere/contents whose
 * toolbox.json is an object with a string tid, a string name and a boolean requires_reboot.
 */
std::set<u64> listedModules(const std::filesystem::path& card);

/**
 * The changes from @p before to @p after that are not a listed module's flags directory made or
 * removed, or its boot2.flag made (empty) or removed; one line each. Names compare ignoring
 * case, as the card resolves them.
 */
std::vector<std::string> strayChanges(const TreeSnapshot& before, const TreeSnapshot& after,
                                      const std::set<u64>& listed);

}  // namespace failpoints
