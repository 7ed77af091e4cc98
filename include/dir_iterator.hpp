#pragma once

#include <switch.h>

/**
 * Walks the entries of an open directory, one read per entry. It reads
 * from the directory but never closes it.
 *
 * operator!= does not look at the other iterator: it is true while an entry
 * is current, so a range-based loop against the end marker visits every
 * entry once and stops when a read delivers nothing or fails.
 */
class FsDirIterator {
public:
    /** The end marker: every field zero. */
    FsDirIterator() = default;
    /** Keeps @p dir and reads its first entry. */
    explicit FsDirIterator(FsDir dir);

    const FsDirectoryEntry& operator*() const { return entry; }
    const FsDirectoryEntry* operator->() const { return &entry; }
    FsDirIterator& operator++();
    bool operator!=(const FsDirIterator& other) const;
    /** The last read's result: a failure is what ended the iteration early. */
    Result result() const { return rc; }

private:
    void read();

    FsDir m_dir{};
    FsDirectoryEntry entry{};
    s64 count = 0;
    Result rc = 0;
};

inline FsDirIterator begin(FsDirIterator iter) { return iter; }
inline FsDirIterator end(FsDirIterator) { return FsDirIterator(); }
