#pragma once

#include <switch/fs.h>
#include <switch/result.h>
#include <switch/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nxhost/card_setup.hpp"
#include "nxhost/results.hpp"

namespace nxhost {

class CardBacking;

/** Which entry of the card an open file or listing holds. */
struct CardIdentity {
    u64 dev = 0;
    u64 ino = 0;
    bool operator==(const CardIdentity&) const = default;
};

/** A directory or regular file in a card directory. */
struct CardEntry {
    std::string name;
    bool directory = false;
    s64 size = 0;  ///< 0 for a directory
};

/**
 * An entry of a host directory that listings leave out: what a card's FAT or exFAT file system
 * cannot hold. The program never sees it; the PC's tools can say why it is missing.
 */
struct UnreachableEntry {
    enum class Kind {
        LinkOutOfCard,    ///< a symbolic link to somewhere outside the card
        LinkToNothing,    ///< a symbolic link that leads to nothing (or round in a loop)
        Pipe,             ///< a named pipe
        Socket,
        CharacterDevice,
        BlockDevice,
        Other,
    };
    std::string name;
    Kind kind = Kind::Other;
    /** A symbolic link inside the card leads to it: the kind is its target's. */
    bool throughLink = false;
};

/**
 * The SD card, seen through the card's file system: a host directory, in
 * which every path resolves beneath that directory and never leaves it, or
 * one kept in memory (CardSetup::inMemory). Names ignore case. Besides the console's own queries (kind, list), it carries the
 * operations behind the fs service, on handles it hands out; all of them may
 * be called from several threads.
 */
class SdCard {
public:
    explicit SdCard(const CardSetup& setup);
    ~SdCard();
    SdCard(const SdCard&) = delete;
    SdCard& operator=(const SdCard&) = delete;

    /** No card is inserted (no directory configured, or it is gone). */
    static constexpr Result NotInserted = fsResult(FsError_SdCardNotPresent);
    /** A write past the end of a file opened without FsOpenMode_Append. */
    static constexpr Result ExtensionNotAllowed = fsResult(FsError_ExtensionNotAllowed);

    /** Empty when @p dir can serve as a card; otherwise a one-line message naming it. Creates nothing. */
    static std::string checkRoot(const std::filesystem::path& dir);

    enum class Kind { Missing, File, Directory };

    /** What stands at an absolute card path, resolved as the card would (names ignore case). */
    Kind kind(std::string_view cardPath) const;

    /** The names in a card directory, in listing order, without "." and "..". */
    std::vector<std::string> list(std::string_view cardPath, bool dirs, bool files) const;

    /**
     * The entries of the card directory @p cardDirPath that its listings leave out, in the
     * configured order; none on a card in memory, or when the directory is not there.
     */
    std::vector<UnreachableEntry> unreachable(std::string_view cardDirPath) const;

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

    /**
     * A card in memory only (false for a host directory): keepContents() takes what the card holds
     * now, restoreContents() puts it back, as fast as a copy, so that runs can start each case on
     * the same card. Restoring fails while a file or listing is open.
     */
    bool keepContents();
    bool restoreContents();

    /**
     * How many times the card's contents have changed through its operations: an entry made or
     * removed, a file written, the contents restored. The same count twice means the same card,
     * as far as the card itself has seen: a host directory's own changes are not counted.
     */
    u64 changes() const;

    /** Another console takes over: the card lets go of what watches its directories (a host resource). */
    void retire();

    /** The card path a file or directory handle was opened with; empty for any other handle. */
    std::string handlePath(Handle h) const;
    /** How many handles of any kind are open. */
    size_t openHandles() const;

private:
    struct OpenFile {
        u64 token = 0;  ///< the backing's name for it
        u32 mode = 0;
        std::string path;
        CardIdentity id;
    };
    struct OpenDir {
        std::string path;
        CardIdentity id;
        std::vector<CardEntry> entries;
        size_t next = 0;
    };

    /** The path's names, for a call on file system @p fs, which must be open. */
    Result namesOnLocked(Handle fs, std::string_view path, std::vector<std::string_view>* names) const;
    /** The directory's entries as a listing delivers them: the mode's kinds, in the configured order. */
    Result listLocked(const std::vector<std::string_view>& names, bool dirs, bool files, bool sizes,
                      std::vector<CardEntry>* out, CardIdentity* id) const;
    Handle nextHandleLocked();
    /** Passes @p rc on, counting a change when it says the change took place. */
    Result changedIfLocked(Result rc);

    DirOrder m_order;
    /** Behind the pointer, so that this header need not show the backings. */
    std::unique_ptr<CardBacking> m_backing;

    mutable std::mutex m_mutex;
    Handle m_nextHandle = 1;
    u64 m_changes = 0;
    std::set<Handle> m_fileSystems;
    std::map<Handle, OpenFile> m_files;
    std::map<Handle, OpenDir> m_dirs;
    std::map<std::string, std::vector<std::string>> m_listingOrders;  // by cardPathKey
    /** A call's path split into names, kept so that splitting allocates nothing (under the lock). */
    std::vector<std::string_view> m_names;
};

}  // namespace nxhost
