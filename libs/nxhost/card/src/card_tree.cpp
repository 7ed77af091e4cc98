// The card's tree in a host directory: card names resolved beneath it, never out of it, ignoring
// case; a directory's entries, and what of it the card cannot reach.
#include "card_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <switch/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "card_path.hpp"
#include "host_files.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

namespace {

std::optional<std::string> realPath(const char* path) {
    char buf[PATH_MAX];
    if (realpath(path, buf) == nullptr) return std::nullopt;
    return std::string(buf);
}

UnreachableEntry::Kind otherKind(const struct stat& st) {
    using Kind = UnreachableEntry::Kind;
    if (S_ISFIFO(st.st_mode)) return Kind::Pipe;
    if (S_ISSOCK(st.st_mode)) return Kind::Socket;
    if (S_ISCHR(st.st_mode)) return Kind::CharacterDevice;
    if (S_ISBLK(st.st_mode)) return Kind::BlockDevice;
    return Kind::Other;
}

CardTree::Type typeOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return CardTree::Type::Directory;
    if (S_ISREG(st.st_mode)) return CardTree::Type::File;
    return CardTree::Type::Other;
}

/** Whether what follows @p at in @p rest starts with a name to look up, not "." or ".." or nothing. */
bool nameFollows(std::string_view rest, size_t at) {
    while (at < rest.size() && rest[at] == '/') at++;
    const size_t end = std::min(rest.find('/', at), rest.size());
    const std::string_view comp = rest.substr(at, end - at);
    return !comp.empty() && comp != "." && comp != "..";
}

/**
 * What realPath() gives for @p name in @p realDir, a real path: only the name and what its links
 * lead to are looked up, since every leading part of a real path is real too. Where a link
 * leads to an absolute path, the part it shares with @p realDir is taken as it is.
 */
std::optional<std::string> realPathIn(const std::string& realDir, std::string_view name) {
    std::string done = realDir;
    std::string rest(name);
    size_t at = 0;
    int links = 0;
    char target[PATH_MAX];
    while (at < rest.size()) {
        const size_t end = std::min(rest.find('/', at), rest.size());
        const std::string_view comp = std::string_view(rest).substr(at, end - at);
        const size_t next = end + 1;
        if (comp.empty() || comp == ".") {
            at = next;
            continue;
        }
        if (comp == "..") {
            const size_t slash = done.rfind('/');
            done.resize(slash == 0 ? 1 : slash);
            at = next;
            continue;
        }
        const size_t before = done.size();
        appendName(&done, comp);
        if (done.size() >= PATH_MAX) return std::nullopt;
        const ssize_t n = readlink(done.c_str(), target, sizeof target);
        if (n < 0) {
            if (errno != EINVAL) return std::nullopt;
            // Not a link. A name after it finds out whether it is a directory; "." or ".." would not.
            if (end < rest.size() && !nameFollows(rest, next)) {
                struct stat st;
                if (stat(done.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
            }
            at = next;
            continue;
        }
        if (n == 0 || size_t(n) >= sizeof target || ++links > 40) return std::nullopt;
        std::string followed(target, size_t(n));
        if (next < rest.size()) {
            followed += '/';
            followed.append(rest, next);
        } else if (end < rest.size()) {
            followed += '/';  // a trailing slash asks for a directory
        }
        rest = std::move(followed);
        at = 0;
        done.resize(before);
        if (rest[0] == '/') {
            // The longest leading part shared with realDir, whole names only.
            size_t shared = 0;
            for (size_t i = 1; realDir != "/" && i <= realDir.size(); i++) {
                if (i < realDir.size() && realDir[i] != '/') continue;
                if (rest.compare(0, i, realDir, 0, i) != 0 || (i < rest.size() && rest[i] != '/')) break;
                shared = i;
            }
            done = shared == 0 ? std::string("/") : realDir.substr(0, shared);
            at = shared;
        }
    }
    return done;
}

}  // namespace

std::optional<std::string> CardTree::realRoot(const std::filesystem::path& dir) {
    if (dir.empty()) return std::nullopt;
    std::optional<std::string> real = realPath(dir.c_str());
    struct stat st;
    if (!real || stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return real;
}

bool CardTree::inside(const std::string& real) const {
    if (m_root == "/") return true;
    return real == m_root || (real.size() > m_root.size() && real.compare(0, m_root.size(), m_root) == 0 &&
                              real[m_root.size()] == '/');
}

Result CardTree::resolve(const std::vector<std::string_view>& names, Node* out, const struct stat* rootStat) const {
    // The real directory reached so far; each name found is appended to it.
    size_t length = m_root.size();
    for (std::string_view name : names) length += 1 + name.size();
    std::string dir;
    dir.reserve(length);
    dir = m_root;
    *out = Node{Type::Directory, m_root, m_root, false, m_root.size(), true};
    // Reached by name through noticed listings only, from the root, which each call checks.
    bool watchedWay = true;
    for (size_t i = 0; i < names.size(); i++) {
        const bool last = i + 1 == names.size();

        // Find the host's spelling of the name.
        const CardListings::Listing* listing = nullptr;
        if (Result rc = m_listings.get(dir, &listing, i == 0 ? rootStat : nullptr, watchedWay)) return rc;
        watchedWay = watchedWay && listing->noticed;
        const long found = listing->find(names[i]);
        const size_t parentLength = dir.size();
        if (found < 0) {
            if (!last) return fsResult(FsError_PathNotFound);
            appendName(&dir, names[i]);
            *out = Node{Type::Missing, dir, std::move(dir), false, parentLength, watchedWay};
            return 0;
        }
        const unsigned char listed = listing->types[size_t(found)];
        appendName(&dir, listing->names[size_t(found)]);

        // What the listing says of a directory or a file holds while the listing does.
        if (listed == DT_DIR || listed == DT_REG) {
            const Type type = listed == DT_DIR ? Type::Directory : Type::File;
            if (!last) {
                if (type != Type::Directory) return fsResult(FsError_PathNotFound);
                continue;
            }
            *out = Node{type, dir, std::move(dir), false, parentLength, watchedWay};
            return 0;
        }

        struct stat st;
        if (lstat(dir.c_str(), &st) != 0) return resultFromErrno(errno);
        const bool symlink = S_ISLNK(st.st_mode);
        // Below a symlink, a rename on the way to its target would go unnoticed.
        if (symlink) watchedWay = false;
        std::string path = dir;
        // A symlink counts as what it leads to, if that is on the card.
        if (symlink) {
            std::optional<std::string> real = realPathIn(dir.substr(0, parentLength), listing->names[size_t(found)]);
            if (!real) {
                // Dangling: the name is taken, but nothing can be reached through it.
                if (!last) return fsResult(FsError_PathNotFound);
                *out = Node{Type::Other, path, std::move(dir), true, parentLength, false};
                return 0;
            }
            if (!inside(*real)) return fsResult(FsError_PermissionDenied);
            path = std::move(*real);
            if (stat(path.c_str(), &st) != 0) return resultFromErrno(errno);
        }

        const Type type = typeOf(st);
        if (!last) {
            if (type != Type::Directory) return fsResult(FsError_PathNotFound);
            dir = std::move(path);
            continue;
        }
        *out = Node{type, std::move(path), std::move(dir), symlink, parentLength, watchedWay};
    }
    return 0;
}

template <class Visit>
Result CardTree::eachEntry(const std::string& hostDir, bool watchedWay, Visit&& visit) const {
    const CardListings::Listing* listing = nullptr;
    if (Result rc = m_listings.get(hostDir, &listing, nullptr, watchedWay, true)) return rc;
    const int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return resultFromErrno(errno);
    for (const std::string& name : listing->names) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Reach reach = Reach::Direct;
        if (S_ISLNK(st.st_mode)) {
            std::optional<std::string> real = realPathIn(hostDir, name);
            if (!real) {
                reach = Reach::LinkToNothing;
            } else if (!inside(*real)) {
                reach = Reach::LinkOutOfCard;
            } else {
                reach = stat(real->c_str(), &st) == 0 ? Reach::ThroughLink : Reach::LinkToNothing;
            }
        }
        visit(name, st, reach);
    }
    close(fd);
    return 0;
}

Result CardTree::entries(const std::string& hostDir, bool watchedWay, std::vector<CardEntry>* out) const {
    out->clear();
    return eachEntry(hostDir, watchedWay, [out](const std::string& name, const struct stat& st, Reach reach) {
        // A symlink counts as what it leads to, if that is on the card.
        if (reach != Reach::Direct && reach != Reach::ThroughLink) return;
        const Type type = typeOf(st);
        if (type == Type::Other) return;
        out->push_back(CardEntry{name, type == Type::Directory, type == Type::File ? s64(st.st_size) : 0});
    });
}

Result CardTree::unreachable(const std::string& hostDir, bool watchedWay, std::vector<UnreachableEntry>* out) const {
    using Kind = UnreachableEntry::Kind;
    out->clear();
    return eachEntry(hostDir, watchedWay, [out](const std::string& name, const struct stat& st, Reach reach) {
        switch (reach) {
            case Reach::LinkToNothing: out->push_back(UnreachableEntry{name, Kind::LinkToNothing, false}); return;
            case Reach::LinkOutOfCard: out->push_back(UnreachableEntry{name, Kind::LinkOutOfCard, false}); return;
            case Reach::Direct:
            case Reach::ThroughLink:
                if (typeOf(st) == Type::Other) {
                    out->push_back(UnreachableEntry{name, otherKind(st), reach == Reach::ThroughLink});
                }
                return;
        }
    });
}

}  // namespace nxhost
