// The card's directory listings, each kept until a change shows: by the host's notices
// (inotify, and the mount table) or by the directories' stamps.
// Parts: what the host tells (stamps, file systems); listings read, patched, kept; watches and notices.
#include "card_listings.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <switch/fs.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include "host_files.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

namespace {

/* What the host tells. */

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

s64 nanoseconds(const timespec& t) { return s64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

s64 realNow() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

/** What the file system of a card directory allows. */
struct HostFs {
    /** How far apart two changes may be and leave the same stamps: the clock's tick or the file system's grain. */
    s64 grain;
    /** Every change to it passes through this host's kernel, so a watch notices it. */
    bool notices;
};

HostFs hostFs(const std::string& hostDir) {
    timespec res{};
    clock_getres(CLOCK_REALTIME_COARSE, &res);
    const s64 tick = std::max<s64>(2 * nanoseconds(res), 2'000'000);
    struct statfs fs;
    if (statfs(hostDir.c_str(), &fs) != 0) return {CardListings::Unsettled, false};
    switch (u64(fs.f_type)) {
        case 0x4d44:      // FAT: modification times in 2 s
        case 0x2011BAB0:  // exFAT
            return {std::max<s64>(tick, 2'000'000'000), true};
        case 0x65735546:  // FUSE, which some card readers' drivers use: it can change behind the kernel
            return {std::max<s64>(tick, 2'000'000'000), false};
        case 0x794C7630:  // overlayfs: its layers can change beneath it
            return {tick, false};
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
            // Changed and stamped by other machines: neither a watch nor the stamps tell.
            return {CardListings::Unsettled, false};
        default:
            return {tick, true};
    }
}

/** What a watch reports: changes to a directory's entries, and to the directory itself. */
constexpr u32 WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                               IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

/* Listings. */

long CardListings::Listing::find(std::string_view name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? -1 : long(it->second);
}

bool CardListings::Stamp::operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

Result CardListings::read(const std::string& hostDir, Listing* out) {
    DirPtr dir(opendir(hostDir.c_str()));
    if (!dir) return resultFromErrno(errno);
    while (const dirent* e = readdir(dir.get())) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        out->names.emplace_back(name);
        out->types.push_back(e->d_type);
    }
    out->index();
    return 0;
}

void CardListings::Listing::index() {
    m_byName.clear();
    m_byName.reserve(names.size());
    for (u32 i = 0; i < names.size(); i++) {
        auto [it, fresh] = m_byName.try_emplace(names[i], i);
        if (!fresh && names[i] < names[it->second]) it->second = i;
    }
}

void CardListings::Listing::put(std::string_view name, unsigned char type) {
    auto same = std::find(names.begin(), names.end(), name);
    if (same != names.end()) {
        types[size_t(same - names.begin())] = type;
        return;
    }
    names.emplace_back(name);
    types.push_back(type);
    ordered = false;
    const u32 i = u32(names.size() - 1);
    auto [it, fresh] = m_byName.try_emplace(names[i], i);
    if (!fresh && names[i] < names[it->second]) it->second = i;
}

void CardListings::Listing::drop(std::string_view name) {
    auto same = std::find(names.begin(), names.end(), name);
    if (same == names.end()) return;
    types.erase(types.begin() + (same - names.begin()));
    names.erase(same);
    ordered = false;
    index();
}

void CardListings::changed(std::string_view hostDir) {
    auto it = m_dirs.find(hostDir);
    if (it != m_dirs.end() && !it->second.listing.noticed) m_dirs.erase(it);
}

bool CardListings::patch(const std::string& dir, std::string_view name, u32 mask) {
    auto it = m_dirs.find(dir);
    if (it == m_dirs.end()) return true;
    Listing& listing = it->second.listing;
    if (!listing.noticed) return false;
    // Applied in the order they came, each notice leaves the name as the change it tells left it.
    if (mask & (IN_CREATE | IN_MOVED_TO)) {
        // Only a directory says what it is; anything else is looked at when it is used.
        listing.put(name, (mask & IN_ISDIR) ? DT_DIR : DT_UNKNOWN);
    } else if (mask & (IN_DELETE | IN_MOVED_FROM)) {
        listing.drop(name);
    }
    return true;
}

void CardListings::forget(std::string_view hostDir) {
    auto it = m_dirs.find(hostDir);
    if (it != m_dirs.end()) m_dirs.erase(it);
}

CardListings::~CardListings() { unwatch(); }

Result CardListings::get(const std::string& hostDir, const Listing** out, const struct stat* known,
                         bool onWatchedWay, bool inOrder) {
    auto it = m_dirs.find(hostDir);
    // Where the host's order is asked for, only a reading gives it.
    if (it != m_dirs.end() && inOrder && !it->second.listing.ordered) {
        m_dirs.erase(it);
        it = m_dirs.end();
    }
    // The notices that came since the reading have been taken in: the directory is as the listing says.
    if (it != m_dirs.end() && it->second.listing.noticed) {
        *out = &it->second.listing;
        return 0;
    }

    struct stat st;
    if (known != nullptr) {
        st = *known;
    } else if (stat(hostDir.c_str(), &st) != 0) {
        m_dirs.erase(hostDir);
        return resultFromErrno(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        m_dirs.erase(hostDir);
        return fsResult(FsError_PathNotFound);
    }
    const Stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (it != m_dirs.end() && holds(it->second.stamp, it->second.readAt, it->second.grain, stamp, realNow)) {
        *out = &it->second.listing;
        return 0;
    }

    // Read again, watched first so that a change while reading leaves a notice. The time is
    // taken before the stamps, so that it errs towards reading again.
    Cached fresh;
    const HostFs host = hostFs(hostDir);
    fresh.listing.noticed = onWatchedWay && host.notices && watchDir(hostDir);
    fresh.grain = host.grain;
    fresh.readAt = realNow();
    if (stat(hostDir.c_str(), &st) != 0) {
        m_dirs.erase(hostDir);
        return resultFromErrno(errno);
    }
    fresh.stamp = Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (Result rc = read(hostDir, &fresh.listing)) {
        m_dirs.erase(hostDir);
        return rc;
    }
    Cached& slot = m_dirs[hostDir];
    slot = std::move(fresh);
    *out = &slot.listing;
    return 0;
}

/* Watches and notices. */

bool CardListings::startWatching() {
    if (!m_watch) return false;
    if (!m_watchTried) {
        m_watchTried = true;
        m_notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        m_poll = epoll_create1(EPOLL_CLOEXEC);
        epoll_event notices{EPOLLIN, {.fd = m_notices}};
        epoll_event mounts{EPOLLPRI, {.fd = m_mounts}};
        if (m_notices < 0 || m_mounts < 0 || m_poll < 0 || epoll_ctl(m_poll, EPOLL_CTL_ADD, m_notices, &notices) != 0 ||
            epoll_ctl(m_poll, EPOLL_CTL_ADD, m_mounts, &mounts) != 0) {
            // Without them (the host's limit on watchers reached), stamps do all the telling.
            unwatch();
        }
    }
    return m_poll >= 0;
}

bool CardListings::watchDir(const std::string& hostDir) {
    if (!startWatching()) return false;
    const int wd = inotify_add_watch(m_notices, hostDir.c_str(), WatchedChanges);
    if (wd < 0) return false;
    std::vector<std::string>& paths = m_watched[wd];
    if (std::find(paths.begin(), paths.end(), hostDir) == paths.end()) paths.push_back(hostDir);
    return true;
}

bool CardListings::watchWay(const std::string& root) {
    m_wayHolds = false;
    if (root.empty() || root[0] != '/' || !startWatching()) return false;
    // Added to what a directory's own watch asks for, so that a listing's watch on the root keeps its entries.
    // A link in a directory's place is no directory: that way cannot be watched.
    constexpr u32 Way = IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD;
    // "/" itself cannot be moved or removed.
    for (size_t end = root.find('/', 1);; end = root.find('/', end + 1)) {
        const std::string dir = root.substr(0, end);
        if (!hostFs(dir).notices) return false;
        const int wd = inotify_add_watch(m_notices, dir.c_str(), Way);
        if (wd < 0) return false;
        m_way.insert(wd);
        if (end == std::string::npos) break;
    }
    m_wayHolds = true;
    return true;
}

void CardListings::unwatch() {
    for (int* fd : {&m_poll, &m_notices, &m_mounts}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    m_watchTried = true;
    m_watched.clear();
    m_way.clear();
    m_wayHolds = false;
    for (auto& [path, cached] : m_dirs) cached.listing.noticed = false;
}

void CardListings::catchUp() {
    if (m_poll < 0) return;
    epoll_event ready[2];
    const int n = epoll_wait(m_poll, ready, 2, 0);
    for (int i = 0; i < n; i++) {
        if (ready[i].data.fd == m_notices) {
            takeNotices();
        } else {
            // A mount came or went: a path may lead elsewhere now. Asking has re-armed the notice.
            m_dirs.clear();
            m_wayHolds = false;
        }
    }
}

void CardListings::takeNotices() {
    // What the notices drop is gathered first and dropped in one pass over the listings.
    std::unordered_set<std::string, PathHash, std::equal_to<>> dirs, trees;
    alignas(inotify_event) char buf[16384];
    // A read with room left for another notice took all there were, so it needs no read to say so.
    for (ssize_t n = ssize_t(sizeof buf); n > ssize_t(sizeof buf - sizeof(inotify_event) - NAME_MAX - 1);) {
        n = ::read(m_notices, buf, sizeof buf);
        if (n <= 0) break;  // all taken
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                trees.insert("/");
                m_wayHolds = false;
                continue;
            }
            // A directory on the way to the root itself changed (its entries' changes do not matter here).
            if (e->len == 0 && m_way.contains(e->wd)) {
                m_wayHolds = false;
                if (e->mask & IN_IGNORED) m_way.erase(e->wd);
            }
            auto w = m_watched.find(e->wd);
            if (w == m_watched.end()) continue;
            for (const std::string& dir : w->second) {
                if (e->len > 0) {
                    // An entry changed: the listing learns of it, and all below that entry goes.
                    const std::string_view name(e->name);
                    if (!patch(dir, name, e->mask)) dirs.insert(dir);
                    trees.insert(join(dir, name));
                } else {
                    trees.insert(dir);
                }
            }
            if (e->mask & IN_IGNORED) m_watched.erase(w);
        }
    }
    if (trees.contains("/")) {
        m_dirs.clear();
        return;
    }
    if (dirs.empty() && trees.empty()) return;
    for (auto it = m_dirs.begin(); it != m_dirs.end();) {
        const std::string& key = it->first;
        bool drop = dirs.contains(key) || trees.contains(key);
        for (size_t slash = key.find('/', 1); !drop && slash != std::string::npos; slash = key.find('/', slash + 1)) {
            drop = trees.contains(std::string_view(key).substr(0, slash));
        }
        it = drop ? m_dirs.erase(it) : std::next(it);
    }
}

}  // namespace nxhost
