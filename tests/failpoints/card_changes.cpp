/*
 * Finds out what a run changed on a card directory beyond the changes it is allowed to make. Take
 * a snapshot before and one after, collect the listed module ids, and pass all three to the
 * comparison. It tolerates only an empty boot2.flag and its flags directory appearing or vanishing
 * for a listed module, and returns one readable line for each other difference.
 */
#include "card_changes.hpp"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "temp_dir.hpp"

namespace failpoints {

namespace fs = std::filesystem;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

const char* describe(const TreeEntry* e) {
    if (e == nullptr) return "absent";
    switch (e->kind) {
        case TreeEntry::Kind::File: return e->content.empty() ? "an empty file" : "a file";
        case TreeEntry::Kind::Directory: return "a directory";
        case TreeEntry::Kind::Other: break;
    }
    return "neither file nor directory";
}

// The content test matters for files: a flag file with bytes in it is not tolerated.
bool absentOr(const TreeEntry* e, TreeEntry::Kind kind) {
    return e == nullptr || (e->kind == kind && e->content.empty());
}

}  // namespace

// Keys are paths relative to the root with forward slashes. A root that cannot be opened gives an
// empty map.
TreeSnapshot snapshot(const fs::path& root) {
    TreeSnapshot tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        TreeEntry e;
        // Links must be tested first, because the two checks below follow them. The link's target
        // is stored as its content, so redirecting a link shows up as a change.
        if (it->is_symlink()) {
            e.content = fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            e.kind = TreeEntry::Kind::File;
            e.content = testsupport::readHostFile(it->path());
        } else if (it->is_directory()) {
            e.kind = TreeEntry::Kind::Directory;
        }
        tree[fs::relative(it->path(), root).generic_string()] = std::move(e);
    }
    return tree;
}

std::set<u64> listedModules(const fs::path& card) {
    std::set<u64> ids;
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator(card / "atmosphere" / "contents", ec)) {
        if (!dir.is_directory()) continue;
        for (const auto& file : fs::directory_iterator(dir.path(), ec)) {
            if (lower(file.path().filename().string()) != "toolbox.json" || !file.is_regular_file()) continue;
            // With exceptions turned off, broken JSON yields a discarded value, which fails the
            // is_object test and is skipped.
            const auto m = nlohmann::json::parse(testsupport::readHostFile(file.path()), nullptr, false);
            if (!m.is_object() || !m.contains("tid") || !m["tid"].is_string() || !m.contains("name") ||
                !m["name"].is_string() || !m.contains("requires_reboot") || !m["requires_reboot"].is_boolean())
                continue;
            // The id comes from the file's hexadecimal text, not from the directory name; "1A"
            // becomes 26.
            ids.insert(std::strtoull(m["tid"].get<std::string>().c_str(), nullptr, 16));
        }
    }
    return ids;
}

std::vector<std::string> strayChanges(const TreeSnapshot& before, const TreeSnapshot& after,
                                      const std::set<u64>& listed) {
    std::set<std::string> flagDirs, flagFiles;
    for (u64 id : listed) {
        char dir[64];
        // Id 0x1A gives atmosphere/contents/000000000000001a/flags. The lowercase digits matter,
        // since paths are lowercased before the lookup.
        std::snprintf(dir, sizeof dir, "atmosphere/contents/%016" PRIx64 "/flags", id);
        flagDirs.insert(dir);
        flagFiles.insert(std::string(dir) + "/boot2.flag");
    }

    // Merging the paths of both snapshots catches additions and removals alike, and the set keeps
    // the report sorted.
    std::set<std::string> paths;
    for (const auto& [p, e] : before) paths.insert(p);
    for (const auto& [p, e] : after) paths.insert(p);

    std::vector<std::string> stray;
    for (const std::string& p : paths) {
        auto b = before.find(p), a = after.find(p);
        const TreeEntry* was = b == before.end() ? nullptr : &b->second;
        const TreeEntry* now = a == after.end() ? nullptr : &a->second;
        if (was && now && *was == *now) continue;
        // Only the lookup ignores case; the message keeps the path as it was found.
        const std::string key = lower(p);
        if (flagDirs.count(key) && absentOr(was, TreeEntry::Kind::Directory) &&
            absentOr(now, TreeEntry::Kind::Directory))
            continue;
        if (flagFiles.count(key) && absentOr(was, TreeEntry::Kind::File) && absentOr(now, TreeEntry::Kind::File))
            continue;
        // The entries differ but share a kind, so the difference lies in the content.
        if (was && now && was->kind == now->kind) {
            stray.push_back(p + ": its content changed");
        } else {
            stray.push_back(p + ": was " + describe(was) + ", is " + describe(now));
        }
    }
    return stray;
}

}  // namespace failpoints
