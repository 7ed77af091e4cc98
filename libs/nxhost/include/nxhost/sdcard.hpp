#pragma once

#include <switch/fs.h>
#include <switch/result.h>
#include <switch/types.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

class CardListings;

/** A directory or regular file in a card directory. */
struct CardEntry {
    std::string name;
    bool directory = false;
    s64 size = 0;  ///< 0 for a directory
};

/**
 * The SD card: a host directory seen through the card's file system. Every
 * path resolves beneath that directory and never leaves it; names ignore
 * case. Besides the console's own queries (kind, list), it carries the
 * operations behind the fs service, on handles it hands out; all of them may
 * be called from several threads.
 */
class SdCard {
public:
    explicit SdCard(const ConsoleConfig& config);
    ~SdCard();
    SdCard(const SdCard&) = delete;
    SdCard& operator=(const SdCard&) = delete;

    /** No card is inserted (no directory configured, or it is gone). */
    static constexpr Result NotInserted = MAKERESULT(Module_Fs, 2001);
    /** A write past the end of a file opened without FsOpenMode_Append. */
    static constexpr Result ExtensionNotAllowed = MAKERESULT(Module_Fs, 6202);

    /** Empty when @p dir can serve as a card; otherwise a one-line message naming it. Creates nothing. */
    static std::string checkRoot(const std::filesystem::path& dir);

    enum class Kind { Missing, File, Directory };

    /** What stands at an absolute card path, resolved as the card would (names ignore case). */
    Kind kind(std::string_view cardPath) const;

    /** The names in a card directory, in listing order, without "." and "..". */
    std::vector<std::string> list(std::string_view cardPath, bool dirs, bool files) const;

    /**
     * Makes listings of the card directory @p cardDirPath deliver @p names
     * first, in this order (names ignore case; absent ones are skipped), and
     * the other entries after them in the configured order. An empty list
     * lifts the override. Returns false for a malformed path.
     */
    bool setListingOrder(std::string_view cardDirPath, std::vector<std::string> names);

    /* The fs service's operations. Handles are never 0; an unknown one fails with FsError_InvalidHandle. */

    Result openFileSystem(Handle* out);
    void closeFileSystem(Handle fs);

    Result createFile(Handle fs, std::string_view path, s64 size);
    Result deleteFile(Handle fs, std::string_view path);
    Result createDirectory(Handle fs, std::string_view path);
    Result deleteDirectory(Handle fs, std::string_view path);
    Result entryType(Handle fs, std::string_view path, FsDirEntryType* out);

    Result openFile(Handle fs, std::string_view path, u32 mode, Handle* out);
    Result readFile(Handle file, s64 offset, void* buf, u64 size, u64* bytesRead);
    Result writeFile(Handle file, s64 offset, const void* buf, u64 size);
    Result fileSize(Handle file, s64* out);
    void closeFile(Handle file);

    /** Lists the directory as it is now; later reads deliver this snapshot. */
    Result openDirectory(Handle fs, std::string_view path, u32 mode, Handle* out);
    Result readDirectory(Handle dir, FsDirectoryEntry* buf, size_t max, s64* count);
    void closeDirectory(Handle dir);

    /** Another console takes over: the card lets go of what watches its directories (a host resource). */
    void retire();

    /** The card path a file or directory handle was opened with; empty for any other handle. */
    std::string handlePath(Handle h) const;
    /** How many handles of any kind are open. */
    size_t openHandles() const;

private:
    struct OpenFile {
        int fd = -1;
        u32 mode = 0;
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    struct OpenDir {
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        std::vector<CardEntry> entries;
        size_t next = 0;
    };
    struct Target;

    /** The card's real host directory, and its stat in @p st; null when the configured one is gone or no directory. */
    const std::string* realRootLocked(struct stat* st) const;
    Result resolveLocked(std::string_view path, Target* out) const;
    Result listLocked(const Target& dir, bool dirs, bool files, bool sizes, std::vector<CardEntry>* out) const;
    /** resolveLocked() for a call on file system @p fs, which must be open. */
    Result resolveOnLocked(Handle fs, std::string_view path, Target* out) const;
    bool lockedByOpenFileLocked(dev_t dev, ino_t ino) const;
    Handle nextHandleLocked();

    std::filesystem::path m_root;
    DirOrder m_order;
    /** Behind the pointer, so that this header need not show the listings. */
    std::unique_ptr<CardListings> m_listings;
    mutable std::optional<std::string> m_realRoot;
    mutable dev_t m_realRootDev = 0;
    mutable ino_t m_realRootIno = 0;

    mutable std::mutex m_mutex;
    Handle m_nextHandle = 1;
    std::set<Handle> m_fileSystems;
    std::map<Handle, OpenFile> m_files;
    std::map<Handle, OpenDir> m_dirs;
    std::map<std::string, std::vector<std::string>> m_listingOrders;  // by cardPathKey
};

}  // namespace nxhost
