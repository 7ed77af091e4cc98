/*
 * Turns card names into host paths and lists card directories, asking the host afresh at each
 * call. resolve() walks from m_root one name at a time: find() picks the host's spelling, lstat()
 * shows whether that entry is a symlink, and inside() vets the symlink's target before the walk
 * goes on from it. entries() applies the same symlink rule, but leaves an offending entry out
 * where resolve() fails. inside() compares plain text, so m_root and the paths given to it must
 * already be real paths, as realRoot() and realPath() yield.
 */
#include "card_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <switch/fs.h>
#include <switch/result.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "card_path.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

namespace {

constexpr Result fsResult(u32 description) { return MAKERESULT(Module_Fs, description); }

/** A host failure the card would not report any other way. */
constexpr Result HostFailure = MAKERESULT(Module_Fs, 5000);

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

std::optional<std::string> realPath(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf) == nullptr) return std::nullopt;
    return std::string(buf);
}

CardTree::Type typeOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return CardTree::Type::Directory;
    if (S_ISREG(st.st_mode)) return CardTree::Type::File;
    return CardTree::Type::Other;
}

// The root has its own case so that "/" and "a" give "/a" and not "//a".
std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

Result resultFromErrno(int err) {
    switch (err) {
        case ENOENT:
        // A path that runs through a file is reported like a missing one, just as resolve() does
        // for a name before the last.
        case ENOTDIR:
            return fsResult(FsError_PathNotFound);
        case EEXIST:
            return fsResult(FsError_PathAlreadyExists);
        case ENOTEMPTY:
            return fsResult(FsError_DirectoryNotEmpty);
        case EACCES:
        case EPERM:
        case EROFS:
        case ELOOP:
            return fsResult(FsError_PermissionDenied);
        case ENAMETOOLONG:
            return fsResult(FsError_TooLongPath);
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOSPC:
            return fsResult(FsError_OutOfResource);
        case EBUSY:
            return fsResult(FsError_TargetLocked);
        default:
            return HostFailure;
    }
}

std::optional<std::string> CardTree::realRoot(const std::filesystem::path& dir) {
    if (dir.empty()) return std::nullopt;
    std::optional<std::string> real = realPath(dir.string());
    struct stat st;
    if (!real || stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return real;
}

bool CardTree::inside(const std::string& real) const {
    // With "/" as the root, the test below would look for a slash at index 1 and turn "/a" away.
    if (m_root == "/") return true;
    // With the root "/tmp/card", "/tmp/card/a" passes; "/tmp/cards" shares the first nine
    // characters but has an 's' where the slash must be.
    return real == m_root || (real.size() > m_root.size() && real.compare(0, m_root.size(), m_root) == 0 &&
                              real[m_root.size()] == '/');
}

// No match still returns 0 with *out empty; resolve() decides by the name's position whether that
// is a failure.
Result CardTree::find(const std::string& hostDir, const std::string& name, std::optional<std::string>* out) const {
    out->reset();
    DirPtr dir(opendir(hostDir.c_str()));
    if (!dir) return resultFromErrno(errno);
    while (const dirent* e = readdir(dir.get())) {
        const std::string_view candidate(e->d_name);
        if (!sameCardName(candidate, name)) continue;
        // Of "save" and "Save" the latter wins, as 'S' sorts before 's', whatever order readdir()
        // gives. The name is copied because the next readdir() may overwrite the entry.
        if (!*out || candidate < **out) *out = std::string(candidate);
    }
    return 0;
}

Result CardTree::resolve(const std::vector<std::string>& names, Node* out) const {
    std::string dir = m_root;
    *out = Node{Type::Directory, m_root, m_root, false};
    for (size_t i = 0; i < names.size(); i++) {
        const bool last = i + 1 == names.size();

        // Find the host's spelling of the name.
        std::optional<std::string> hostName;
        if (Result rc = find(dir, names[i], &hostName)) return rc;
        if (!hostName) {
            if (!last) return fsResult(FsError_PathNotFound);
            const std::string where = join(dir, names[i]);
            *out = Node{Type::Missing, where, where, false};
            return 0;
        }
        const std::string entry = join(dir, *hostName);
        std::string path = entry;
        struct stat st;
        // stat() would follow a symlink and hide that the entry is one.
        if (lstat(path.c_str(), &st) != 0) return resultFromErrno(errno);
        const bool symlink = S_ISLNK(st.st_mode);

        // A symlink counts as what it leads to, if that is on the card.
        if (symlink) {
            std::optional<std::string> real = realPath(path);
            if (!real) {
                // Dangling: the name is taken, but nothing can be reached through it.
                if (!last) return fsResult(FsError_PathNotFound);
                *out = Node{Type::Other, path, entry, true};
                return 0;
            }
            if (!inside(*real)) return fsResult(FsError_PermissionDenied);
            path = std::move(*real);
            if (stat(path.c_str(), &st) != 0) return resultFromErrno(errno);
        }

        const Type type = typeOf(st);
        if (!last) {
            if (type != Type::Directory) return fsResult(FsError_PathNotFound);
            // Going on from the real path keeps symlinks out of the directory part of the next
            // entry.
            dir = std::move(path);
            continue;
        }
        *out = Node{type, std::move(path), entry, symlink};
    }
    return 0;
}

Result CardTree::entries(const std::string& hostDir, std::vector<CardEntry>* out) const {
    out->clear();
    DirPtr dir(opendir(hostDir.c_str()));
    if (!dir) return resultFromErrno(errno);
    const int fd = dirfd(dir.get());
    while (const dirent* e = readdir(dir.get())) {
        const std::string name(e->d_name);
        if (name == "." || name == "..") continue;
        struct stat st;
        // An entry that vanished since readdir() named it is skipped, so it does not fail the
        // whole listing.
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            std::optional<std::string> real = realPath(join(hostDir, name));
            // stat() comes last and replaces the symlink's own data in st with its target's, which
            // the type and size below are taken from.
            if (!real || !inside(*real) || stat(real->c_str(), &st) != 0) continue;
        }
        const Type type = typeOf(st);
        if (type == Type::Other) continue;
        out->push_back(CardEntry{name, type == Type::Directory, type == Type::File ? s64(st.st_size) : 0});
    }
    return 0;
}

}  // namespace nxhost
