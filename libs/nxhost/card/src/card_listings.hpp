#pragma once

// The card's directory listings, kept until their directories change.

#include <switch/types.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "card_path.hpp"

namespace nxhost {

/**
 * The card's directory listings, each kept until its directory changes, so that a look-up
 * costs what it costs on the card rather than a listing of every directory on the way.
 *
 * Changes made beside the stand-in (a card mounted on a PC can change under the program) show
 * at the next call, in one of two ways. Where the host can say what changed (an inotify watch
 * on a local file system, and the mount table), a listing is kept until a notice says that its
 * directory, or one on the way to it, changed; one call asks for all notices at once. Elsewhere,
 * and for directories reached through a symlink, a listing is checked against its directory at
 * every use: device and inode, size, and the modification and change times. Those stamps are
 * coarse: a change in the same tick as the last one before the reading would leave them as
 * they were, so a listing read that soon after a change is read again at every use until the
 * tick is safely past. A noticed listing takes in what the notices say was made or removed in
 * its directory, the stand-in's own changes among them; it is read again only where the order
 * of the entries is asked for. Elsewhere the stand-in's own writes drop the listing of the
 * directory they change.
 */
class CardListings {
public:
    /** @p watch: whether to ask the host for notices of changes, where it can give them. */
    explicit CardListings(bool watch) : m_watch(watch) {}
    ~CardListings();
    CardListings(const CardListings&) = delete;
    CardListings& operator=(const CardListings&) = delete;

    struct Listing {
        /** The entries besides "." and "..", in the host's order. */
        std::vector<std::string> names;
        /** Each entry's type as the listing gave it (a dirent DT_ value; DT_UNKNOWN if the host did not say). */
        std::vector<unsigned char> types;
        /**
         * Kept on the strength of notices: the directory and every one on the way to it from
         * the root were watched when it was read, so any change since would have dropped it.
         */
        bool noticed = false;
        /** The names are in the order the host lists them: no notice has changed them since the reading. */
        bool ordered = true;

        /** The entry that @p name denotes ignoring case: of several, the first in byte order; or -1. */
        long find(std::string_view name) const;

    private:
        friend class CardListings;
        /** An entry made (or made again as another type). */
        void put(std::string_view name, unsigned char type);
        /** An entry removed. */
        void drop(std::string_view name);
        void index();
        std::unordered_map<std::string, u32, CardNameHash, CardNameEqual> m_byName;
    };

    /**
     * The current listing of @p hostDir (a real path); valid until the next call on this object.
     * @p known: the directory's stat, if the caller has just taken it. @p onWatchedWay: the
     * directories on the way from the root to it are all noticed ones, and it was reached
     * through them by name, not through a symlink. @p inOrder: the names must be in the host's order.
     */
    Result get(const std::string& hostDir, const Listing** out, const struct stat* known = nullptr,
               bool onWatchedWay = false, bool inOrder = false);
    /** Drops @p hostDir's listing: the directory is gone. */
    void forget(std::string_view hostDir);
    /** The stand-in changed an entry of @p hostDir: a noticed listing learns of it from the notice, any other is dropped. */
    void changed(std::string_view hostDir);
    /** Takes in the notices that came since the last call: once per operation, before its look-ups. */
    void catchUp();
    /** Drops every listing: the card itself is another directory now. */
    void clear() { m_dirs.clear(); }
    /**
     * Watches @p root (a real path) and every directory on the way to it for being moved,
     * removed or changed in mode, so that the path is known to lead to the same directory until
     * a notice says otherwise; false, and nothing known, where the host cannot tell.
     */
    bool watchWay(const std::string& root);
    /** Whether no notice came since watchWay(): the way to the root is as it was. */
    bool wayHolds() const { return m_wayHolds; }
    /** Nothing known of the way any more. */
    void dropWay() { m_wayHolds = false; }
    /** Stops watching and lets go of what the watches hold; listings are checked by their stamps from now on. */
    void unwatch();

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
    /** Watches @p hostDir for changes to its entries and itself; false where that cannot be had. */
    bool watchDir(const std::string& hostDir);
    /** Sets up the notices on first use; false where the host gives none. */
    bool startWatching();
    void takeNotices();
    /** What a notice of an entry of @p dir says, taken into its listing; false if the listing must go instead. */
    bool patch(const std::string& dir, std::string_view name, u32 mask);

    std::unordered_map<std::string, Cached, PathHash, std::equal_to<>> m_dirs;

    const bool m_watch;
    bool m_watchTried = false;
    int m_notices = -1;  ///< the inotify instance
    int m_mounts = -1;   ///< the mount table, which says when a mount changes what a path leads to
    int m_poll = -1;     ///< both, asked at once
    /** What each watch covers: the paths of one directory (a bind mount can give it two). */
    std::unordered_map<int, std::vector<std::string>> m_watched;
    /** The watches on the root and the directories on the way to it. */
    std::unordered_set<int> m_way;
    bool m_wayHolds = false;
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

}  // namespace nxhost
