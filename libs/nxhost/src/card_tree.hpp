#pragma once

// The host directory behind the card: names resolved beneath it, never outside it.

#include <switch/types.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nxhost/sdcard.hpp"

namespace nxhost {

/** The result for a failed host call, by its errno. */
Result resultFromErrno(int err);

/**
 * The card's directory listings, each kept until its directory changes, so that a look-up
 * costs what it costs on the card rather than a listing of every directory on the way.
 *
 * A listing is checked against its directory at every use: device and inode, size, and the
 * modification and change times, so that a change made beside the stand-in (a card mounted on
 * a PC can change under the program) shows at the next call. Time stamps are coarse: a change
 * in the same tick as the last one before the listing was read would leave them as they were.
 * A listing read that soon after its directory's last change is therefore read again at every
 * use until the tick is safely past. The stand-in's own writes forget the listing of the
 * directory they change.
 */
class CardListings {
public:
    struct Listing {
        /** The entries besides "." and "..", in the host's order. */
        std::vector<std::string> names;
        /** Each entry's type as the listing gave it (a dirent DT_ value; DT_UNKNOWN if the host did not say). */
        std::vector<unsigned char> types;

        /** The entry that @p name denotes ignoring case: of several, the first in byte order; or -1. */
        long find(std::string_view name) const;

    private:
        friend class CardListings;
        struct KeyHash {
            using is_transparent = void;
            size_t operator()(std::string_view s) const;
        };
        struct KeyEqual {
            using is_transparent = void;
            bool operator()(std::string_view a, std::string_view b) const;
        };
        std::unordered_map<std::string, u32, KeyHash, KeyEqual> m_byName;
    };

    /** The current listing of @p hostDir (a real path); valid until the next call on this object. */
    Result get(const std::string& hostDir, const Listing** out);
    /** Drops @p hostDir's listing: the stand-in is changing that directory. */
    void forget(std::string_view hostDir);

    /** What tells a directory's changes: its identity, size and time stamps. */
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        timespec ctime{};
        bool operator==(const Stamp& o) const;
    };

    /** A grain for file systems whose stamps tell nothing (another machine's clock): read at every use. */
    static constexpr s64 Unsettled = -1;

    /**
     * Whether a listing read at @p readAt (ns, on the clock that stamps the host's files) when
     * its directory had @p then still holds now that it has @p stamp: the stamps are the same,
     * and no change since the reading could have left them so, which a change within @p grain
     * of either stamp could. @p now() is the time now, asked only when it matters.
     */
    template <class Now>
    static bool holds(const Stamp& then, s64 readAt, s64 grain, const Stamp& stamp, Now&& now);

private:
    struct Cached {
        Stamp stamp;
        /** When the listing was read, on the clock that stamps the host's files, in ns. */
        s64 readAt = 0;
        /** How close two changes may be and share their stamps, in ns; negative: stamps tell nothing. */
        s64 grain = 0;
        Listing listing;
    };

    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    static Result read(const std::string& hostDir, Listing* out);

    std::unordered_map<std::string, Cached, PathHash, std::equal_to<>> m_dirs;
};

template <class Now>
bool CardListings::holds(const Stamp& then, s64 readAt, s64 grain, const Stamp& stamp, Now&& now) {
    if (!(then == stamp) || grain < 0) return false;
    const s64 m = s64(stamp.mtime.tv_sec) * 1'000'000'000 + stamp.mtime.tv_nsec;
    const s64 c = s64(stamp.ctime.tv_sec) * 1'000'000'000 + stamp.ctime.tv_nsec;
    // A later change moves both stamps to its own time, so one stamp outside its reach will do.
    const s64 before = readAt - grain;
    if (m < before || c < before) return true;
    const s64 after = now() + grain;
    return m > after || c > after;
}

class CardTree {
public:
    /** @p root must be a real path (no symlinks, absolute), as realRoot() gives. */
    CardTree(std::string root, CardListings& listings) : m_root(std::move(root)), m_listings(listings) {}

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

        std::string_view parent() const { return std::string_view(entry).substr(0, parentLength); }
    };

    /**
     * Resolves card names beneath the root, each matched without regard to
     * case (of two host names that differ only in case, the first by byte
     * order). Fails when a name before the last is missing or no directory,
     * or when a symlink on the way leads out of the card. A missing last name
     * is no failure: the node tells where it would be created.
     */
    Result resolve(const std::vector<std::string_view>& names, Node* out) const;

    /**
     * The directories and regular files in @p hostDir (a real path inside the
     * card), in the host's order; symlinks count as what they lead to, and are
     * left out when that is outside the card or missing.
     */
    Result entries(const std::string& hostDir, std::vector<CardEntry>* out) const;

private:
    bool inside(const std::string& real) const;

    std::string m_root;
    CardListings& m_listings;
};

}  // namespace nxhost
