#pragma once

// The host directory behind the card: names resolved beneath it, never outside it.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card_listings.hpp"
#include "nxhost/sdcard.hpp"

namespace nxhost {

class CardTree {
public:
    /** @p root must be a real path (no symlinks, absolute), as realRoot() gives; it must outlive the tree. */
    CardTree(const std::string& root, CardListings& listings) : m_root(root), m_listings(listings) {}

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
        /** How much of entry is the real host directory that holds it (all of it for the root). */
        size_t parentLength = 0;
        /** Reached by name through noticed listings, as CardListings::get() takes it. */
        bool watchedWay = false;

        std::string_view parent() const { return std::string_view(entry).substr(0, parentLength); }
    };

    /**
     * Resolves card names beneath the root, each matched without regard to
     * case (of two host names that differ only in case, the first by byte
     * order). Fails when a name before the last is missing or no directory,
     * or when a symlink on the way leads out of the card. A missing last name
     * is no failure: the node tells where it would be created. @p rootStat: the root's stat, if
     * the caller has just taken it.
     */
    Result resolve(const std::vector<std::string_view>& names, Node* out, const struct stat* rootStat = nullptr) const;

    /**
     * The directories and regular files in @p hostDir (a real path inside the
     * card), in the host's order; symlinks count as what they lead to, and are
     * left out when that is outside the card or missing. @p watchedWay: as the
     * node that resolved @p hostDir says.
     */
    Result entries(const std::string& hostDir, bool watchedWay, std::vector<CardEntry>* out) const;
    /** What entries() leaves out of @p hostDir, and why, in the host's order. */
    Result unreachable(const std::string& hostDir, bool watchedWay, std::vector<UnreachableEntry>* out) const;

private:
    bool inside(const std::string& real) const;

    /** How an entry of a host directory leads to what it names. */
    enum class Reach { Direct, ThroughLink, LinkOutOfCard, LinkToNothing };
    /** Calls @p visit(name, stat, reach) for each entry of @p hostDir, the stat of what it leads to where it leads on the card. */
    template <class Visit>
    Result eachEntry(const std::string& hostDir, bool watchedWay, Visit&& visit) const;

    const std::string& m_root;
    CardListings& m_listings;
};

}  // namespace nxhost
