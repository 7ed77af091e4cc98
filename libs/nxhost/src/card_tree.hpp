#pragma once

// The host directory behind the card: names resolved beneath it, never outside it.

#include <switch/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nxhost/sdcard.hpp"

namespace nxhost {

/** The result for a failed host call, by its errno. */
Result resultFromErrno(int err);

class CardTree {
public:
    /** @p root must be a real path (no symlinks, absolute), as realRoot() gives. */
    explicit CardTree(std::string root) : m_root(std::move(root)) {}

    /** The real path of a host directory, or nothing when it is not one. */
    static std::optional<std::string> realRoot(const std::filesystem::path& dir);

    enum class Type { Missing, File, Directory, Other };

    struct Node {
        Type type = Type::Missing;
        /** Existing: the entry's real host path. Missing: where it would be made. */
        std::string host;
        /** The name's own host path: differs from host for a symlink, which deleting removes. */
        std::string entry;
        bool symlink = false;
    };

    /**
     * Resolves card names beneath the root, each matched without regard to
     * case (of two host names that differ only in case, the first by byte
     * order). Fails when a name before the last is missing or no directory,
     * or when a symlink on the way leads out of the card. A missing last name
     * is no failure: the node tells where it would be created.
     */
    Result resolve(const std::vector<std::string>& names, Node* out) const;

    /**
     * The directories and regular files in @p hostDir (a real path inside the
     * card), in the host's order; symlinks count as what they lead to, and are
     * left out when that is outside the card or missing.
     */
    Result entries(const std::string& hostDir, std::vector<CardEntry>* out) const;

private:
    bool inside(const std::string& real) const;
    /** The host name in @p hostDir that the card name @p name denotes, if any. */
    Result find(const std::string& hostDir, const std::string& name, std::optional<std::string>* out) const;

    std::string m_root;
};

}  // namespace nxhost
