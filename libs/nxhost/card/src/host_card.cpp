#include "host_card.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <switch/fs.h>
#include <switch/result.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_files.hpp"
#include "nxhost/results/fs_results.hpp"

namespace nxhost {

namespace {

/** Whether a host directory holds anything besides "." and "..". */
bool hasEntries(const std::string& hostDir) {
    DIR* d = opendir(hostDir.c_str());
    if (d == nullptr) return false;
    bool any = false;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            any = true;
            break;
        }
    }
    closedir(d);
    return any;
}

CardBacking::Identity identityOf(const struct stat& st) { return {u64(st.st_dev), u64(st.st_ino)}; }

}  // namespace

HostCard::HostCard(std::filesystem::path root, bool watch)
    : m_root(std::move(root)), m_listings(std::make_unique<CardListings>(watch)) {}

HostCard::~HostCard() = default;

void HostCard::watchWay() {
    if (m_realRoot && m_rootIsReal) {
        m_listings->watchWay(*m_realRoot);
    } else {
        m_listings->dropWay();
    }
}

const std::string* HostCard::realRoot(struct stat* st, bool* stated) {
    // While the way to it is watched and nothing on it changed, the configured path leads where it did.
    *stated = false;
    if (m_realRoot && m_listings->wayHolds()) return &*m_realRoot;
    *stated = true;
    // Watched before the stat that finds the root, so that a change after it leaves a notice.
    watchWay();
    // Found again only when the configured path leads to another directory than before.
    if (stat(m_root.c_str(), st) != 0 || !S_ISDIR(st->st_mode)) {
        m_listings->dropWay();
        return nullptr;
    }
    if (!m_realRoot || st->st_dev != m_realRootDev || st->st_ino != m_realRootIno) {
        // Another card: nothing listed of the old one holds, whatever its paths.
        m_listings->clear();
        m_realRoot = CardTree::realRoot(m_root);
        // Only a path without links is watched: a link on the way could change unseen.
        m_rootIsReal = m_realRoot && m_root.is_absolute() && m_root.lexically_normal() == *m_realRoot;
        watchWay();
        if (!m_realRoot || stat(m_realRoot->c_str(), st) != 0) {
            m_listings->dropWay();
            return nullptr;
        }
        m_realRootDev = st->st_dev;
        m_realRootIno = st->st_ino;
    }
    return &*m_realRoot;
}

Result HostCard::resolve(const Names& names, CardTree::Node* out, const std::string** root) {
    m_listings->catchUp();
    // The stat that found the root, if one was needed, is the root's own: its listing needs no other.
    struct stat rootStat;
    bool stated = false;
    const std::string* real = realRoot(&rootStat, &stated);
    if (real == nullptr) return SdCard::NotInserted;
    if (root != nullptr) *root = real;
    return CardTree(*real, *m_listings).resolve(names, out, stated ? &rootStat : nullptr);
}

bool HostCard::present() {
    m_listings->catchUp();
    struct stat st;
    bool stated = false;
    return realRoot(&st, &stated) != nullptr;
}

void HostCard::retire() { m_listings->unwatch(); }

Result HostCard::kind(const Names& names, SdCard::Kind* out) {
    CardTree::Node node;
    if (Result rc = resolve(names, &node)) return rc;
    switch (node.type) {
        case CardTree::Type::File:
            *out = SdCard::Kind::File;
            break;
        case CardTree::Type::Directory:
            *out = SdCard::Kind::Directory;
            break;
        default:
            *out = SdCard::Kind::Missing;
            break;
    }
    return 0;
}

Result HostCard::entries(const Names& names, std::vector<CardEntry>* out, Identity* dir) {
    CardTree::Node node;
    const std::string* root = nullptr;
    if (Result rc = resolve(names, &node, &root)) return rc;
    if (node.type != CardTree::Type::Directory) return fsResult(FsError_PathNotFound);
    struct stat st;
    if (stat(node.host.c_str(), &st) != 0) return resultFromErrno(errno);
    *dir = identityOf(st);
    return CardTree(*root, *m_listings).entries(node.host, node.watchedWay, out);
}

Result HostCard::unreachable(const Names& names, std::vector<UnreachableEntry>* out) {
    CardTree::Node node;
    const std::string* root = nullptr;
    if (Result rc = resolve(names, &node, &root)) return rc;
    if (node.type != CardTree::Type::Directory) return fsResult(FsError_PathNotFound);
    return CardTree(*root, *m_listings).unreachable(node.host, node.watchedWay, out);
}

Result HostCard::createFile(const Names& names, s64 size) {
    CardTree::Node node;
    if (Result rc = resolve(names, &node)) return rc;
    if (size < 0) return fsResult(FsError_InvalidSize);
    if (node.type != CardTree::Type::Missing) return fsResult(FsError_PathAlreadyExists);

    // O_EXCL also refuses to follow a symlink that appeared since.
    const int fd = open(node.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return resultFromErrno(errno);
    if (size > 0 && ftruncate(fd, size) != 0) {
        const int err = errno;
        close(fd);
        unlink(node.host.c_str());
        m_listings->changed(node.parent());
        return resultFromErrno(err);
    }
    close(fd);
    m_listings->changed(node.parent());
    return 0;
}

Result HostCard::deleteFile(const Names& names, const Locked& locked) {
    CardTree::Node node;
    if (Result rc = resolve(names, &node)) return rc;
    if (node.type != CardTree::Type::File) return fsResult(FsError_PathNotFound);
    struct stat st;
    if (stat(node.host.c_str(), &st) != 0) return resultFromErrno(errno);
    if (locked(identityOf(st))) return fsResult(FsError_TargetLocked);
    // A symlink's own entry goes, never what it leads to.
    if (unlink(node.entry.c_str()) != 0) return resultFromErrno(errno);
    m_listings->changed(node.parent());
    return 0;
}

Result HostCard::createDirectory(const Names& names) {
    CardTree::Node node;
    if (Result rc = resolve(names, &node)) return rc;
    if (node.type != CardTree::Type::Missing) return fsResult(FsError_PathAlreadyExists);
    if (mkdir(node.host.c_str(), 0777) != 0) return resultFromErrno(errno);
    m_listings->changed(node.parent());
    return 0;
}

Result HostCard::deleteDirectory(const Names& names, const Locked& locked) {
    CardTree::Node node;
    if (Result rc = resolve(names, &node)) return rc;
    if (names.empty()) return fsResult(FsError_PermissionDenied);  // the card's root stays
    if (node.type != CardTree::Type::Directory) return fsResult(FsError_PathNotFound);
    struct stat st;
    if (stat(node.host.c_str(), &st) != 0) return resultFromErrno(errno);
    if (locked(identityOf(st))) return fsResult(FsError_TargetLocked);
    // A failure changed nothing, so what is listed still holds; only what was removed is dropped.
    if (node.symlink) {
        if (hasEntries(node.host)) return fsResult(FsError_DirectoryNotEmpty);
        if (unlink(node.entry.c_str()) != 0) return resultFromErrno(errno);
    } else if (rmdir(node.entry.c_str()) != 0) {
        // Some host file systems say "exists" for a directory that is not empty.
        return errno == EEXIST ? fsResult(FsError_DirectoryNotEmpty) : resultFromErrno(errno);
    }
    m_listings->changed(node.parent());
    m_listings->forget(node.host);
    return 0;
}

Result HostCard::openFile(const Names& names, bool read, bool write, u64* token, Identity* id) {
    CardTree::Node node;
    if (Result rc = resolve(names, &node)) return rc;
    if (node.type != CardTree::Type::File) return fsResult(FsError_PathNotFound);

    // Non-blocking, so that whatever replaced the file since cannot hang the open.
    const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    const int fd = open(node.host.c_str(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return resultFromErrno(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fsResult(FsError_PathNotFound);
    }
    // The flag stays: it means nothing for a regular file's reads and writes.
    *token = u64(fd);
    *id = identityOf(st);
    return 0;
}

Result HostCard::fileSize(u64 token, s64* out) {
    struct stat st;
    if (fstat(int(token), &st) != 0) return resultFromErrno(errno);
    *out = st.st_size;
    return 0;
}

Result HostCard::readFile(u64 token, s64 offset, void* buf, u64 size, u64* bytesRead) {
    u64 done = 0;
    while (done < size) {
        const ssize_t n = pread(int(token), static_cast<char*>(buf) + done, size - done, off_t(offset + s64(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return resultFromErrno(errno);
        if (n == 0) break;
        done += u64(n);
    }
    *bytesRead = done;
    return 0;
}

Result HostCard::writeFile(u64 token, s64 offset, const void* buf, u64 size) {
    u64 done = 0;
    while (done < size) {
        const ssize_t n = pwrite(int(token), static_cast<const char*>(buf) + done, size - done, off_t(offset + s64(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return resultFromErrno(errno);
        done += u64(n);
    }
    return 0;
}

void HostCard::closeFile(u64 token) { close(int(token)); }

}  // namespace nxhost
