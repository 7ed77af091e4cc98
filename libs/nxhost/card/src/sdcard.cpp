// The SD card service: the file system's handles, files and directories on a card in a host
// directory or kept in memory, every path confined to the card.
// Parts: listing under the lock; handles; entries; files; listings read through handles.
#include "nxhost/results.hpp"
#include "nxhost/sdcard.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "card_backing.hpp"
#include "card_path.hpp"
#include "host_card.hpp"
#include "memory_card.hpp"

namespace nxhost {

namespace {

// Every bit openFile accepts; a mode with a bit outside these is refused, not masked.
constexpr u32 FileModes = FsOpenMode_Read | FsOpenMode_Write | FsOpenMode_Append;
constexpr u32 DirModes = FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles | u32(FsDirOpenMode_NoFileSize);

// With inMemory set, the root and the watch flag are not looked at.
std::unique_ptr<CardBacking> backingFor(const CardSetup& setup) {
    if (setup.inMemory) return std::make_unique<MemoryCard>();
    return std::make_unique<HostCard>(setup.root, setup.watch);
}

}  // namespace

SdCard::SdCard(const CardSetup& setup) : m_order(setup.order), m_backing(backingFor(setup)) {}

// Open files hold tokens in the backing and must be given back while it still exists, which it
// does until this body ends. Open listings are plain copies and need nothing.
SdCard::~SdCard() {
    for (auto& [h, f] : m_files) m_backing->closeFile(f.token);
}

// Returns an empty string when the directory can serve as the card, otherwise a message for the
// user. Links are followed, so a link to a directory passes.
std::string SdCard::checkRoot(const std::filesystem::path& dir) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(dir, ec);
    const std::string name = "SD card directory '" + dir.string() + "'";
    // Tested ahead of ec, because a missing path may set ec as well and would then be reported as
    // unreadable.
    if (st.type() == std::filesystem::file_type::not_found || dir.empty()) return name + " does not exist";
    if (ec) return name + " cannot be read: " + ec.message();
    if (st.type() != std::filesystem::file_type::directory) return name + " is not a directory";
    return {};
}

/* Listing, under the lock. */

Result SdCard::listLocked(const std::vector<std::string_view>& names, bool dirs, bool files, bool sizes,
                          std::vector<CardEntry>* out, CardIdentity* id) const {
    // The backing fills the listing and the directory's identity in one call, so id belongs to the
    // very directory these entries came from.
    std::vector<CardEntry> all;
    if (Result rc = m_backing->entries(names, &all, id)) return rc;
    // Mode filter, then the configured order.
    std::vector<CardEntry> kept;
    for (CardEntry& e : all) {
        // A directory stays only if dirs is set, a file only if files is: with dirs alone, a file
        // reaches !files, which is true, and is skipped.
        if (e.directory ? !dirs : !files) continue;
        if (!sizes) e.size = 0;
        kept.push_back(std::move(e));
    }
    // Names compare byte by byte, so "B" comes before "a". Any other order leaves the entries as
    // the backing gave them.
    if (m_order == DirOrder::Name) {
        std::stable_sort(kept.begin(), kept.end(), [](const CardEntry& a, const CardEntry& b) { return a.name < b.name; });
    }

    // A test's chosen names come first, the rest keep their order.
    out->clear();
    auto it = m_listingOrders.find(cardPathKey(names));
    if (it != m_listingOrders.end()) {
        // Marks the entries already placed. With a, b, c kept and c, a wanted, the first pass puts
        // out c, a and the second adds b. A wanted name that is absent, filtered out or repeated
        // matches nothing and is passed over.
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

// Every failure reads as Missing, be it a malformed path, a missing parent or a backing error;
// entryType is the call that keeps them apart.
SdCard::Kind SdCard::kind(std::string_view cardPath) const {
    std::lock_guard lk(m_mutex);
    std::vector<std::string_view> names;
    Kind kind = Kind::Missing;
    if (splitCardPath(cardPath, &names) != 0 || m_backing->kind(names, &kind) != 0) return Kind::Missing;
    return kind;
}

// An empty result means either nothing to list or a failure. Sizes are not asked for, since only
// the names are returned.
std::vector<std::string> SdCard::list(std::string_view cardPath, bool dirs, bool files) const {
    std::lock_guard lk(m_mutex);
    std::vector<std::string_view> parts;
    std::vector<CardEntry> entries;
    CardIdentity id;
    if (splitCardPath(cardPath, &parts) != 0 || listLocked(parts, dirs, files, false, &entries, &id) != 0) return {};
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (CardEntry& e : entries) names.push_back(std::move(e.name));
    return names;
}

// Follows the configured order but not the orders set by setListingOrder. A failure gives an empty
// result too.
std::vector<UnreachableEntry> SdCard::unreachable(std::string_view cardDirPath) const {
    std::lock_guard lk(m_mutex);
    std::vector<std::string_view> parts;
    std::vector<UnreachableEntry> out;
    if (splitCardPath(cardDirPath, &parts) != 0 || m_backing->unreachable(parts, &out) != 0) return {};
    if (m_order == DirOrder::Name) {
        std::stable_sort(out.begin(), out.end(),
                         [](const UnreachableEntry& a, const UnreachableEntry& b) { return a.name < b.name; });
    }
    return out;
}

// False only for a path that does not split. The directory need not exist, as the order is merely
// stored under the path's key and applied by later listings; one already open keeps its entries as
// they are. Empty names drop the stored order.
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
    // File systems, files and listings all draw from this one counter. When it comes round to
    // INVALID_HANDLE it restarts at 1, so that value is never handed out.
    Handle h = m_nextHandle++;
    if (m_nextHandle == INVALID_HANDLE) m_nextHandle = 1;
    return h;
}

// The handle is checked before the path, so a bad handle with a bad path reports the handle.
Result SdCard::namesOnLocked(Handle fs, std::string_view path, std::vector<std::string_view>* names) const {
    if (!m_fileSystems.contains(fs)) return fsResult(FsError_InvalidHandle);
    return splitCardPath(path, names);
}

// Gives the path as it was passed at opening. A file system's handle has none and yields an empty
// string, as an unknown handle does.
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
    // Presence is asked for only here; calls on handles already open go straight to the backing.
    if (!m_backing->present()) return NotInserted;
    const Handle h = nextHandleLocked();
    m_fileSystems.insert(h);
    *out = h;
    return 0;
}

bool SdCard::keepContents() {
    std::lock_guard lk(m_mutex);
    return m_backing->keep();
}

bool SdCard::restoreContents() {
    std::lock_guard lk(m_mutex);
    // Open files and listings block the restore, while open file systems do not. The backing's
    // restore comes last because it replaces the contents, which must not happen once another
    // condition has failed.
    if (!m_files.empty() || !m_dirs.empty() || !m_backing->restore()) return false;
    m_changes++;
    return true;
}

u64 SdCard::changes() const {
    std::lock_guard lk(m_mutex);
    return m_changes;
}

// Wraps the backing's result so that only successes move the counter. It counts calls, not
// differences: a successful write of zero bytes counts too.
Result SdCard::changedIfLocked(Result rc) {
    if (R_SUCCEEDED(rc)) m_changes++;
    return rc;
}

void SdCard::retire() {
    std::lock_guard lk(m_mutex);
    m_backing->retire();
}

void SdCard::closeFileSystem(Handle fs) {
    // Files and listings opened through it stay open, each a session of its own.
    std::lock_guard lk(m_mutex);
    m_fileSystems.erase(fs);
}

/* Entries. */

Result SdCard::createFile(Handle fs, std::string_view path, s64 size) {
    std::lock_guard lk(m_mutex);
    // One vector shared by the calls that take a handle and a path, so its storage is reused. Its
    // contents hold only while the lock does.
    std::vector<std::string_view>& names = m_names;
    if (Result rc = namesOnLocked(fs, path, &names)) return rc;
    return changedIfLocked(m_backing->createFile(names, size));
}

Result SdCard::deleteFile(Handle fs, std::string_view path) {
    std::lock_guard lk(m_mutex);
    std::vector<std::string_view>& names = m_names;
    if (Result rc = namesOnLocked(fs, path, &names)) return rc;
    // The backing finds the entry, then asks here whether it is open. Comparing identities rather
    // than paths catches a file opened under another spelling. This runs with m_mutex already
    // held, so it must not take it again.
    return changedIfLocked(m_backing->deleteFile(names, [&](const CardIdentity& id) {
        return std::any_of(m_files.begin(), m_files.end(), [&](const auto& f) { return f.second.id == id; });
    }));
}

Result SdCard::createDirectory(Handle fs, std::string_view path) {
    std::lock_guard lk(m_mutex);
    std::vector<std::string_view>& names = m_names;
    if (Result rc = namesOnLocked(fs, path, &names)) return rc;
    return changedIfLocked(m_backing->createDirectory(names));
}

Result SdCard::deleteDirectory(Handle fs, std::string_view path) {
    std::lock_guard lk(m_mutex);
    std::vector<std::string_view>& names = m_names;
    if (Result rc = namesOnLocked(fs, path, &names)) return rc;
    // Only a listing open on this very directory locks it; one open on its parent does not.
    return changedIfLocked(m_backing->deleteDirectory(names, [&](const CardIdentity& id) {
        return std::any_of(m_dirs.begin(), m_dirs.end(), [&](const auto& d) { return d.second.id == id; });
    }));
}

Result SdCard::entryType(Handle fs, std::string_view path, FsDirEntryType* out) {
    std::lock_guard lk(m_mutex);
    std::vector<std::string_view>& names = m_names;
    if (Result rc = namesOnLocked(fs, path, &names)) return rc;
    Kind kind = Kind::Missing;
    if (Result rc = m_backing->kind(names, &kind)) return rc;
    switch (kind) {
        case Kind::File:
            *out = FsDirEntryType_File;
            return 0;
        case Kind::Directory:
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
    // Append only adds to Write: Write with Append passes, while Append alone or Read with Append
    // is refused. The mode is judged before the handle and the path.
    if ((mode & ~FileModes) != 0 || (!read && !write) || ((mode & FsOpenMode_Append) && !write)) {
        return fsResult(FsError_InvalidOpenMode);
    }
    std::vector<std::string_view>& names = m_names;
    if (Result rc = namesOnLocked(fs, path, &names)) return rc;
    // The whole mode is kept because the backing is told only of read and write; writeFile
    // enforces Append from it.
    OpenFile f{0, mode, std::string(path), {}};
    if (Result rc = m_backing->openFile(names, read, write, &f.token, &f.id)) return rc;
    // Taken after the backing has opened the file, so a failed open uses up no handle.
    const Handle h = nextHandleLocked();
    m_files[h] = std::move(f);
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
    // The file as it is now: it may have changed since it was opened.
    s64 fileSize = 0;
    if (Result rc = m_backing->fileSize(f.token, &fileSize)) return rc;
    // Reading exactly at the end is allowed and gives no bytes: in a file of 10 bytes, offset 10
    // passes and 11 fails. The backing's read counts on an offset within the file, as it subtracts
    // it from the size.
    if (offset > fileSize) return fsResult(FsError_OutOfRange);
    return m_backing->readFile(f.token, offset, buf, size, bytesRead);
}

Result SdCard::writeFile(Handle file, s64 offset, const void* buf, u64 size) {
    std::lock_guard lk(m_mutex);
    auto it = m_files.find(file);
    if (it == m_files.end()) return fsResult(FsError_InvalidHandle);
    const OpenFile& f = it->second;
    if (!(f.mode & FsOpenMode_Write)) return fsResult(FsError_InvalidOpenMode);
    if (offset < 0) return fsResult(FsError_InvalidOffset);
    // Keeps the sum below from overflowing. The offset is known not to be negative here, so the
    // subtraction cannot overflow either.
    if (size > u64(INT64_MAX - offset)) return fsResult(FsError_InvalidSize);
    s64 fileSize = 0;
    if (Result rc = m_backing->fileSize(f.token, &fileSize)) return rc;
    // Append permits growth and does not move the write to the end. In a file of 10 bytes, 2 bytes
    // at offset 8 end at 10 and pass; 4 bytes end at 12 and need Append.
    if (offset + s64(size) > fileSize && !(f.mode & FsOpenMode_Append)) return ExtensionNotAllowed;
    return changedIfLocked(m_backing->writeFile(f.token, offset, buf, size));
}

Result SdCard::fileSize(Handle file, s64* out) {
    std::lock_guard lk(m_mutex);
    auto it = m_files.find(file);
    if (it == m_files.end()) return fsResult(FsError_InvalidHandle);
    return m_backing->fileSize(it->second.token, out);
}

void SdCard::closeFile(Handle file) {
    std::lock_guard lk(m_mutex);
    auto it = m_files.find(file);
    if (it == m_files.end()) return;
    // The token is read from the map entry, so the backing's close must precede the erase.
    m_backing->closeFile(it->second.token);
    m_files.erase(it);
}

/* Listings. */

Result SdCard::openDirectory(Handle fs, std::string_view path, u32 mode, Handle* out) {
    std::lock_guard lk(m_mutex);
    const bool dirs = mode & FsDirOpenMode_ReadDirs;
    const bool files = mode & FsDirOpenMode_ReadFiles;
    // NoFileSize only modifies a listing, so a mode with neither directories nor files is refused.
    if ((mode & ~DirModes) != 0 || (!dirs && !files)) return fsResult(FsError_InvalidOpenMode);
    std::vector<std::string_view>& names = m_names;
    if (Result rc = namesOnLocked(fs, path, &names)) return rc;

    // The listing is taken whole at opening, and reads walk this copy: entries made or deleted
    // later do not alter it.
    OpenDir d{std::string(path), {}, {}, 0};
    const bool sizes = !(mode & u32(FsDirOpenMode_NoFileSize));
    if (Result rc = listLocked(names, dirs, files, sizes, &d.entries, &d.id)) return rc;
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
    // Resumes where the last read stopped. Five entries read with max 2 give counts of 2, 2, 1 and
    // then 0, which marks the end.
    for (; n < max && d.next < d.entries.size(); n++, d.next++) {
        const CardEntry& e = d.entries[d.next];
        FsDirectoryEntry& out = buf[n];
        std::memset(&out, 0, sizeof out);
        // At most one byte less than the field is copied, so the zeros set above always leave the
        // name terminated; a longer name is cut.
        std::memcpy(out.name, e.name.data(), std::min(e.name.size(), sizeof out.name - 1));
        out.type = e.directory ? FsDirEntryType_Dir : FsDirEntryType_File;
        out.file_size = e.size;
    }
    *count = s64(n);
    return 0;
}

void SdCard::closeDirectory(Handle dir) {
    std::lock_guard lk(m_mutex);
    // Dropping the entry also drops its identity, which frees the directory for deletion. An
    // unknown handle is ignored.
    m_dirs.erase(dir);
}

}  // namespace nxhost
