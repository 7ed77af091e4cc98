/*
 * Steps through an open directory one entry per read; a failed read sets the count to zero and so
 * ends the loop.
 */
#include "dir_iterator.hpp"

FsDirIterator::FsDirIterator(FsDir dir) : m_dir(dir) { read(); }

FsDirIterator& FsDirIterator::operator++() {
    read();
    return *this;
}

bool FsDirIterator::operator!=(const FsDirIterator&) const { return count > 0; }

void FsDirIterator::read() {
    rc = fsDirRead(&m_dir, &count, 1, &entry);
    if (R_FAILED(rc)) count = 0;
}
