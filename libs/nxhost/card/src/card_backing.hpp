#pragma once

// What holds the card's entries: a host directory, or the stand-in's memory. The card in front
// (SdCard) owns handles, open modes and listing order; a backing resolves split card paths
// (names ignore case) and keeps the entries, with the same results either way.

#include <switch/types.h>

#include <functional>
#include <string_view>
#include <vector>

#include "nxhost/sdcard.hpp"

namespace nxhost {

class CardBacking {
public:
    using Names = std::vector<std::string_view>;

    /** Which entry an open file or listing holds, so that it is not deleted while open. */
    using Identity = CardIdentity;
    using Locked = std::function<bool(const Identity&)>;

    virtual ~CardBacking() = default;

    /** Whether there is a card: the configured host directory exists as one. */
    virtual bool present() = 0;
    /** Another console takes over: let go of host resources that watch the card. */
    virtual void retire() {}
    /** SdCard::keepContents() and restoreContents(); a host directory cannot. */
    virtual bool keep() { return false; }
    virtual bool restore() { return false; }

    /** What stands at @p names: SdCard::Kind::Missing, File or Directory; fails for a path that leads out. */
    virtual Result kind(const Names& names, SdCard::Kind* out) = 0;
    /** The directories and regular files of the directory @p names, in its own order. */
    virtual Result entries(const Names& names, std::vector<CardEntry>* out, Identity* dir) = 0;
    /** What else the directory @p names holds, in its own order: nothing where every entry is one of those. */
    virtual Result unreachable(const Names&, std::vector<UnreachableEntry>* out) {
        out->clear();
        return 0;
    }

    virtual Result createFile(const Names& names, s64 size) = 0;
    /** @p locked: whether an open file holds the entry. */
    virtual Result deleteFile(const Names& names, const Locked& locked) = 0;
    virtual Result createDirectory(const Names& names) = 0;
    /** @p locked: whether an open listing holds the directory. */
    virtual Result deleteDirectory(const Names& names, const Locked& locked) = 0;

    /** Opens the regular file @p names; @p token names it to the calls below until closeFile(). */
    virtual Result openFile(const Names& names, bool read, bool write, u64* token, Identity* id) = 0;
    virtual Result fileSize(u64 token, s64* out) = 0;
    /** Reads what there is at @p offset, up to @p size bytes; @p offset lies within the file. */
    virtual Result readFile(u64 token, s64 offset, void* buf, u64 size, u64* bytesRead) = 0;
    /** Writes at @p offset, growing the file (a gap reads as zeros). */
    virtual Result writeFile(u64 token, s64 offset, const void* buf, u64 size) = 0;
    virtual void closeFile(u64 token) = 0;
};

}  // namespace nxhost
