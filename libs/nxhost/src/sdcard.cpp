/*
 * Serves a host directory as a console's SD card. An operation on a path takes the mutex, resolves
 * the path to a Target under the current root, checks the entry's type and only then touches the
 * host. Opening a file system gives the handle that the path operations need; opening a file or
 * directory through it gives a further handle for reading, writing or listing. An open file keeps
 * a host descriptor, while an open directory keeps a list of entries made when it was opened.
 * Methods ending in Locked rely on the caller holding the mutex.
 */
#include "nxhost/results.hpp"
#include "nxhost/sdcard.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "card_path.hpp"
#include "card_tree.hpp"

namespace nxhost {

namespace {

// Success is a Result of 0, which is why callers can write "if (Result rc = ...) return rc".
constexpr Result fsResult(u32 description) { return MAKERESULT(Module_Fs, description); }

// The mode bits that openFile and openDirectory accept; a request with any other bit set is
// refused.
constexpr u32 FileModes = FsOpenMode_Read | FsOpenMode_Write | FsOpenMode_Append;
constexpr u32 DirModes = FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles | u32(FsDirOpenMode_NoFileSize);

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

}  // namespace

// What one path resolved to. It must not outlive the operation: the root pointer leads into a
// member that a later resolution may replace, and the names are views of the caller's string.
struct SdCard::Target {
    /** The card's real host directory, as realRootLocked() gave it for this operation. */
    const std::string* root = nullptr;
    /** The path's names; they point into the path the operation was given. */
    std::vector<std::string_view> names;
    // For a symlink, host is what it leads to and entry is the link itself: opening and listing
    // use host, removal uses entry.
    CardTree::Node node;
};

// The root is only stored here and looked up again by each operation that needs it, so a directory
// missing now may still turn up later.
SdCard::SdCard(const ConsoleConfig& config)
    : m_root(config.sdRoot), m_order(config.dirOrder), m_listings(std::make_unique<CardListings>(config.watchCard)) {}

// Only open files hold a host descriptor; the other handles need no closing.
SdCard::~SdCard() {
    for (auto& [h, f] : m_files) close(f.fd);
}

// Returns an empty string for a usable directory, otherwise a message for the user.
std::string SdCard::checkRoot(const std::filesystem::path& dir) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(dir, ec);
    const std::string name = "SD card directory '" + dir.string() + "'";
    // Tested before the error code, so that a missing directory gets its own message even if the
    // library also reports an error for it.
    if (st.type() == std::filesystem::file_type::not_found || dir.empty()) return name + " does not exist";
    if (ec) return name + " cannot be read: " + ec.message();
    if (st.type() != std::filesystem::file_type::directory) return name + " is not a directory";
    return {};
}

/* Resolution and listing, under the lock. */

const std::string* SdCard::realRootLocked(struct stat* st) const {
    // Found again only when the configured path leads to another directory than before.
    if (stat(m_root.c_str(), st) != 0 || !S_ISDIR(st->st_mode)) return nullptr;
    // Device and inode identify the directory, so a symlink now pointing elsewhere, or a directory
    // replaced under the same name, is noticed although the configured path reads the same.
    if (!m_realRoot || st->st_dev != m_realRootDev || st->st_ino != m_realRootIno) {
        // Another card: nothing listed of the old one holds, whatever its paths.
        m_listings->clear();
        m_realRoot = CardTree::realRoot(m_root);
        // This second stat refills the caller's structure from the resolved path, as resolveLocked
        // passes it on as the root's own.
        if (!m_realRoot || stat(m_realRoot->c_str(), st) != 0) return nullptr;
        m_realRootDev = st->st_dev;
        m_realRootIno = st->st_ino;
    }
    return &*m_realRoot;
}

Result SdCard::resolveLocked(std::string_view path, Target* out) const {
    // A malformed path is reported before a missing card. A well-formed path that leads to nothing
    // can still succeed, with the node's type Missing, which createFile and createDirectory depend
    // on.
    if (Result rc = splitCardPath(path, &out->names)) return rc;
    m_listings->catchUp();
    // The stat that found the root is the root's own: its listing needs no other.
    struct stat rootStat;
    out->root = realRootLocked(&rootStat);
    if (out->root == nullptr) return NotInserted;
    return CardTree(*out->root, *m_listings).resolve(out->names, &out->node, &rootStat);
}

// Lists a resolved directory in the order a caller should see: the tree's entries are filtered by
// kind, sorted if so configured, and then led by the names given to setListingOrder.
Result SdCard::listLocked(const Target& dir, bool dirs, bool files, bool sizes, std::vector<CardEntry>* out) const {
    std::vector<CardEntry> all;
    if (Result rc = CardTree(*dir.root, *m_listings).entries(dir.node.host, dir.node.watchedWay, &all)) return rc;

    // Mode filter, then the configured order.
    std::vector<CardEntry> kept;
    for (CardEntry& e : all) {
        if (e.directory ? !dirs : !files) continue;
        if (!sizes) e.size = 0;
        kept.push_back(std::move(e));
    }
    // The comparison is by bytes, so "B" comes before "a". With another setting the tree's own
    // order stays.
    if (m_order == DirOrder::Name) {
        std::stable_sort(kept.begin(), kept.end(), [](const CardEntry& a, const CardEntry& b) { return a.name < b.name; });
    }

    // A test's chosen names come first, the rest keep their order.
    out->clear();
    // setListingOrder builds its key with the same function from the same kind of split path, so
    // the two must change together.
    auto it = m_listingOrders.find(cardPathKey(dir.names));
    if (it != m_listingOrders.end()) {
        // Marks entries already placed, so that none appears twice. With a, b, c on the card and
        // c, x, a wanted, the result is c, a, b: x matches nothing and is passed over.
        std::vector<bool> taken(kept.size(), false);
        for (const std::string& wanted : it->second) {
            for (size_t i = 0; i < kept.size(); i++) {
                if (taken[i] || !sameCardName(kept[i].name, wanted)) continue;
                taken[i] = true;
                out->push_back(kept[i]);
                break;
            }
        }
        for (size_t i = 0; i < kept.size(); i++) {
            if (!taken[i]) out->push_back(std::move(kept[i]));
        }
    } else {
        *out = std::move(kept);
    }
    return 0;
}

SdCard::Kind SdCard::kind(std::string_view cardPath) const {
    std::lock_guard lk(m_mutex);
    Target t;
    // Every failure to resolve, be it a bad path or a missing card, counts as Missing here.
    if (resolveLocked(cardPath, &t) != 0) return Kind::Missing;
    switch (t.node.type) {
        case CardTree::Type::File:
            return Kind::File;
        case CardTree::Type::Directory:
            return Kind::Directory;
        default:
            return Kind::Missing;
    }
}

std::vector<std::string> SdCard::list(std::string_view cardPath, bool dirs, bool files) const {
    std::lock_guard lk(m_mutex);
    Target t;
    std::vector<CardEntry> entries;
    // An empty result can mean an empty directory, a path that is no directory, or a failure; the
    // caller cannot tell them apart.
    if (resolveLocked(cardPath, &t) != 0 || t.node.type != CardTree::Type::Directory ||
        listLocked(t, dirs, files, false, &entries) != 0) {
        return {};
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (CardEntry& e : entries) names.push_back(std::move(e.name));
    return names;
}

// Fails only for a malformed path; the directory need not exist. An empty list removes the chosen
// order. Directories already open keep the order they were listed in.
bool SdCard::setListingOrder(std::string_view cardDirPath, std::vector<std::string> names) {
    std::vector<std::string_view> parts;
    if (splitCardPath(cardDirPath, &parts) != 0) return false;
    std::lock_guard lk(m_mutex);
    if (names.empty()) {
        m_listingOrders.erase(cardPathKey(parts));
    } else {
        m_listingOrders[cardPathKey(parts)] = std::move(names);
    }
    return true;
}

/* Handles. */

Handle SdCard::nextHandleLocked() {
    // One counter feeds the file system, file and directory tables, and it steps over
    // INVALID_HANDLE so that no open call hands that value out.
    Handle h = m_nextHandle++;
    if (m_nextHandle == INVALID_HANDLE) m_nextHandle = 1;
    return h;
}

Result SdCard::resolveOnLocked(Handle fs, std::string_view path, Target* out) const {
    // The session is checked first, so a closed one gives InvalidHandle even when the path is bad
    // as well.
    if (!m_fileSystems.contains(fs)) return fsResult(FsError_InvalidHandle);
    return resolveLocked(path, out);
}

// Compares device and inode rather than paths, so a file opened under one name is also found
// through a symlink or hard link.
bool SdCard::lockedByOpenFileLocked(dev_t dev, ino_t ino) const {
    return std::any_of(m_files.begin(), m_files.end(),
                       [&](const auto& f) { return f.second.dev == dev && f.second.ino == ino; });
}

// Gives the path as it was passed at opening, not the host's. File system handles and unknown
// handles give an empty string.
std::string SdCard::handlePath(Handle h) const {
    std::lock_guard lk(m_mutex);
    if (auto f = m_files.find(h); f != m_files.end()) return f->second.path;
    if (auto d = m_dirs.find(h); d != m_dirs.end()) return d->second.path;
    return {};
}

size_t SdCard::openHandles() const {
    std::lock_guard lk(m_mutex);
    return m_fileSystems.size() + m_files.size() + m_dirs.size();
}

Result SdCard::openFileSystem(Handle* out) {
    std::lock_guard lk(m_mutex);
    struct stat st;
    if (realRootLocked(&st) == nullptr) return NotInserted;
    const Handle h = nextHandleLocked();
    m_fileSystems.insert(h);
    *out = h;
    return 0;
}

void SdCard::retire() {
    std::lock_guard lk(m_mutex);
    // Only the listings are told; the handle tables and the open descriptors stay as they are.
    m_listings->unwatch();
}

void SdCard::closeFileSystem(Handle fs) {
    // Files and listings opened through it stay open, each a session of its own.
    std::lock_guard lk(m_mutex);
    m_fileSystems.erase(fs);
}

/* Entries. */

Result SdCard::createFile(Handle fs, std::string_view path, s64 size) {
    std::lock_guard lk(m_mutex);
    Target t;
    if (Result rc = resolveOnLocked(fs, path, &t)) return rc;
    if (size < 0) return fsResult(FsError_InvalidSize);
    if (t.node.type != CardTree::Type::Missing) return fsResult(FsError_PathAlreadyExists);
    // The parent's listing is dropped before the host is touched, so it is gone whether the steps
    // below succeed or fail halfway.
    m_listings->forget(t.node.parent());

    // O_EXCL also refuses to follow a symlink that appeared since.
    const int fd = open(t.node.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return resultFromErrno(errno);
    // Extending the new file fills it with zero bytes. If that fails, the file is removed again,
    // so a failed call leaves no entry of the wrong size.
    if (size > 0 && ftruncate(fd, size) != 0) {
        // Kept aside because close and unlink may overwrite errno.
        const int err = errno;
        close(fd);
        unlink(t.node.host.c_str());
        return resultFromErrno(err);
    }
    close(fd);
    return 0;
}

Result SdCard::deleteFile(Handle fs, std::string_view path) {
    std::lock_guard lk(m_mutex);
    Target t;
    if (Result rc = resolveOnLocked(fs, path, &t)) return rc;
    // A directory gets the same answer as a missing entry.
    if (t.node.type != CardTree::Type::File) return fsResult(FsError_PathNotFound);
    struct stat st;
    // Follows a symlink on purpose: open files are recorded by the inode of the file really
    // opened, so the check below needs that one.
    if (stat(t.node.host.c_str(), &st) != 0) return resultFromErrno(errno);
    if (lockedByOpenFileLocked(st.st_dev, st.st_ino)) return fsResult(FsError_TargetLocked);
    m_listings->forget(t.node.parent());
    // A symlink's own entry goes, never what it leads to.
    if (unlink(t.node.entry.c_str()) != 0) return resultFromErrno(errno);
    return 0;
}

Result SdCard::createDirectory(Handle fs, std::string_view path) {
    std::lock_guard lk(m_mutex);
    Target t;
    if (Result rc = resolveOnLocked(fs, path, &t)) return rc;
    if (t.node.type != CardTree::Type::Missing) return fsResult(FsError_PathAlreadyExists);
    m_listings->forget(t.node.parent());
    // The process umask narrows these permissions.
    if (mkdir(t.node.host.c_str(), 0777) != 0) return resultFromErrno(errno);
    return 0;
}

Result SdCard::deleteDirectory(Handle fs, std::string_view path) {
    std::lock_guard lk(m_mutex);
    Target t;
    if (Result rc = resolveOnLocked(fs, path, &t)) return rc;
    if (t.names.empty()) return fsResult(FsError_PermissionDenied);  // the card's root stays
    if (t.node.type != CardTree::Type::Directory) return fsResult(FsError_PathNotFound);
    struct stat st;
    if (stat(t.node.host.c_str(), &st) != 0) return resultFromErrno(errno);
    // A directory cannot go while a listing of it is open, under whatever name it was opened.
    for (const auto& [h, d] : m_dirs) {
        if (d.dev == st.st_dev && d.ino == st.st_ino) return fsResult(FsError_TargetLocked);
    }
    m_listings->forget(t.node.parent());
    // Its own listing goes too, or a directory made later at the same path could be answered with
    // the old entries.
    m_listings->forget(t.node.host);
    if (t.node.symlink) {
        // Unlinking a symlink succeeds whatever its target holds, so emptiness is tested by hand
        // here; rmdir below makes that test itself. Only the link is removed, and the directory it
        // leads to stays.
        if (hasEntries(t.node.host)) return fsResult(FsError_DirectoryNotEmpty);
        if (unlink(t.node.entry.c_str()) != 0) return resultFromErrno(errno);
        return 0;
    }
    if (rmdir(t.node.entry.c_str()) != 0) {
        // Some host file systems say "exists" for a directory that is not empty.
        return errno == EEXIST ? fsResult(FsError_DirectoryNotEmpty) : resultFromErrno(errno);
    }
    return 0;
}

Result SdCard::entryType(Handle fs, std::string_view path, FsDirEntryType* out) {
    std::lock_guard lk(m_mutex);
    Target t;
    if (Result rc = resolveOnLocked(fs, path, &t)) return rc;
    switch (t.node.type) {
        case CardTree::Type::File:
            *out = FsDirEntryType_File;
            return 0;
        case CardTree::Type::Directory:
            *out = FsDirEntryType_Dir;
            return 0;
        default:
            return fsResult(FsError_PathNotFound);
    }
}

/* Files. */

Result SdCard::openFile(Handle fs, std::string_view path, u32 mode, Handle* out) {
    std::lock_guard lk(m_mutex);
    const bool read = mode & FsOpenMode_Read;
    const bool write = mode & FsOpenMode_Write;
    // Append only adds to write access the right to grow the file, so it is refused without Write:
    // Write with Append passes, Read with Append does not.
    if ((mode & ~FileModes) != 0 || (!read && !write) || ((mode & FsOpenMode_Append) && !write)) {
        return fsResult(FsError_InvalidOpenMode);
    }
    Target t;
    if (Result rc = resolveOnLocked(fs, path, &t)) return rc;
    if (t.node.type != CardTree::Type::File) return fsResult(FsError_PathNotFound);

    // Non-blocking, so that whatever replaced the file since cannot hang the open.
    const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    const int fd = open(t.node.host.c_str(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return resultFromErrno(errno);
    struct stat st;
    // Examines the descriptor, not the path, so an entry swapped between resolving and opening is
    // caught. The device and inode stored below then belong to the file really opened.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fsResult(FsError_PathNotFound);
    }
    // The flag stays: it means nothing for a regular file's reads and writes.

    const Handle h = nextHandleLocked();
    // From here the table owns the descriptor, until closeFile or the destructor closes it.
    m_files[h] = OpenFile{fd, mode, std::string(path), st.st_dev, st.st_ino};
    *out = h;
    return 0;
}

Result SdCard::readFile(Handle file, s64 offset, void* buf, u64 size, u64* bytesRead) {
    std::lock_guard lk(m_mutex);
    auto it = m_files.find(file);
    if (it == m_files.end()) return fsResult(FsError_InvalidHandle);
    const OpenFile& f = it->second;
    if (!(f.mode & FsOpenMode_Read)) return fsResult(FsError_InvalidOpenMode);
    if (offset < 0) return fsResult(FsError_InvalidOffset);
    struct stat st;
    if (fstat(f.fd, &st) != 0) return resultFromErrno(errno);
    // An offset exactly at the end is allowed and reads nothing. In a file of 10 bytes, 4 bytes
    // asked for at offset 8 give 2.
    if (offset > st.st_size) return fsResult(FsError_OutOfRange);

    // The file as it is now: it may have changed since it was opened.
    u64 done = 0;
    while (done < size) {
        // The position is passed with each call, so reads and writes do not depend on one
        // another's place in the file. A call may return fewer bytes than asked, hence the loop.
        const ssize_t n = pread(f.fd, static_cast<char*>(buf) + done, size - done, off_t(offset + s64(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return resultFromErrno(errno);
        if (n == 0) break;
        done += u64(n);
    }
    *bytesRead = done;
    return 0;
}

Result SdCard::writeFile(Handle file, s64 offset, const void* buf, u64 size) {
    std::lock_guard lk(m_mutex);
    auto it = m_files.find(file);
    if (it == m_files.end()) return fsResult(FsError_InvalidHandle);
    const OpenFile& f = it->second;
    if (!(f.mode & FsOpenMode_Write)) return fsResult(FsError_InvalidOpenMode);
    if (offset < 0) return fsResult(FsError_InvalidOffset);
    // Keeps the sum of offset and size below from overflowing: at offset INT64_MAX - 10, at most
    // 10 bytes pass.
    if (size > u64(INT64_MAX - offset)) return fsResult(FsError_InvalidSize);
    struct stat st;
    if (fstat(f.fd, &st) != 0) return resultFromErrno(errno);
    // Without Append a write must end within the file. With 100 bytes, 10 at offset 90 pass, while
    // 11 are refused before anything is written.
    if (offset + s64(size) > st.st_size && !(f.mode & FsOpenMode_Append)) return ExtensionNotAllowed;

    u64 done = 0;
    while (done < size) {
        const ssize_t n = pwrite(f.fd, static_cast<const char*>(buf) + done, size - done, off_t(offset + s64(done)));
        if (n < 0 && errno == EINTR) continue;
        // Bytes written before the error stay in the file.
        if (n < 0) return resultFromErrno(errno);
        done += u64(n);
    }
    return 0;
}

Result SdCard::fileSize(Handle file, s64* out) {
    std::lock_guard lk(m_mutex);
    auto it = m_files.find(file);
    if (it == m_files.end()) return fsResult(FsError_InvalidHandle);
    struct stat st;
    // Asked of the host each time, so growth through another handle or by another program shows.
    if (fstat(it->second.fd, &st) != 0) return resultFromErrno(errno);
    *out = st.st_size;
    return 0;
}

void SdCard::closeFile(Handle file) {
    std::lock_guard lk(m_mutex);
    auto it = m_files.find(file);
    // An unknown or already closed handle is ignored.
    if (it == m_files.end()) return;
    close(it->second.fd);
    m_files.erase(it);
}

/* Listings. */

Result SdCard::openDirectory(Handle fs, std::string_view path, u32 mode, Handle* out) {
    std::lock_guard lk(m_mutex);
    const bool dirs = mode & FsDirOpenMode_ReadDirs;
    const bool files = mode & FsDirOpenMode_ReadFiles;
    if ((mode & ~DirModes) != 0 || (!dirs && !files)) return fsResult(FsError_InvalidOpenMode);
    Target t;
    if (Result rc = resolveOnLocked(fs, path, &t)) return rc;
    if (t.node.type != CardTree::Type::Directory) return fsResult(FsError_PathNotFound);
    struct stat st;
    // Taken from the directory a symlink leads to, as deleteDirectory compares these values with
    // its own stat.
    if (stat(t.node.host.c_str(), &st) != 0) return resultFromErrno(errno);

    OpenDir d{std::string(path), st.st_dev, st.st_ino, {}, 0};
    const bool sizes = !(mode & u32(FsDirOpenMode_NoFileSize));
    // The entries are gathered once, here. What changes on the card afterwards does not show
    // through this handle.
    if (Result rc = listLocked(t, dirs, files, sizes, &d.entries)) return rc;
    // Taken only after the listing succeeded, so a failure leaves no handle behind.
    const Handle h = nextHandleLocked();
    m_dirs[h] = std::move(d);
    *out = h;
    return 0;
}

Result SdCard::readDirectory(Handle dir, FsDirectoryEntry* buf, size_t max, s64* count) {
    std::lock_guard lk(m_mutex);
    auto it = m_dirs.find(dir);
    if (it == m_dirs.end()) return fsResult(FsError_InvalidHandle);
    OpenDir& d = it->second;
    size_t n = 0;
    // Each call goes on where the last one stopped. Five entries read two at a time give counts of
    // 2, 2, 1 and then 0, which marks the end.
    for (; n < max && d.next < d.entries.size(); n++, d.next++) {
        const CardEntry& e = d.entries[d.next];
        FsDirectoryEntry& out = buf[n];
        // The zero fill also ends the name: at most one byte less than the field is copied, so a
        // longer name is cut and still terminated.
        std::memset(&out, 0, sizeof out);
        std::memcpy(out.name, e.name.data(), std::min(e.name.size(), sizeof out.name - 1));
        out.type = e.directory ? FsDirEntryType_Dir : FsDirEntryType_File;
        out.file_size = e.size;
    }
    *count = s64(n);
    return 0;
}

void SdCard::closeDirectory(Handle dir) {
    std::lock_guard lk(m_mutex);
    // Once no listing of the directory is left open, deleteDirectory no longer finds it locked. An
    // unknown handle is ignored.
    m_dirs.erase(dir);
}

}  // namespace nxhost
