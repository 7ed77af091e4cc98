/*
 * Builds, empties and lists a card through libnx calls on a file system the caller has opened.
 * Writing a file first makes its parent directories, then replaces the file. Clearing and listing
 * walk the tree through one helper, which reads a directory to its end and closes it before its
 * entries are touched. Paths are card paths starting with '/'.
 */
#include "card_files.hpp"

#include <set>
#include <vector>

#include "sd_session.hpp"

namespace testsupport {

namespace {

struct Entry {
    std::string path;
    bool directory;
};

/** The entries of the card directory @p dir ("/" or a path without trailing slash), all at once. */
std::vector<Entry> entries(FsFileSystem* fs, const std::string& dir) {
    std::vector<Entry> out;
    FsDir d;
    if (R_FAILED(fsFsOpenDirectory(fs, CardPath(dir), FsDirOpenMode_ReadDirs | FsDirOpenMode_ReadFiles, &d))) return out;
    FsDirectoryEntry e;
    s64 count = 0;
    // Keeps the root from giving "//name": "/" leads to "/name" and "/a" to "/a/name".
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    while (R_SUCCEEDED(fsDirRead(&d, &count, 1, &e)) && count == 1) {
        out.push_back(Entry{prefix + e.name, e.type == FsDirEntryType_Dir});
    }
    fsDirClose(&d);
    return out;
}

// Goes depth first, since fsFsDeleteDirectory() refuses a directory that still has entries.
bool removeTree(FsFileSystem* fs, const Entry& entry) {
    if (!entry.directory) return R_SUCCEEDED(fsFsDeleteFile(fs, CardPath(entry.path)));
    for (const Entry& e : entries(fs, entry.path)) {
        if (!removeTree(fs, e)) return false;
    }
    return R_SUCCEEDED(fsFsDeleteDirectory(fs, CardPath(entry.path)));
}

void snapshotInto(FsFileSystem* fs, const std::string& dir, std::set<std::string>* lines) {
    for (const Entry& e : entries(fs, dir)) {
        if (e.directory) {
            lines->insert(e.path + "/");
            snapshotInto(fs, e.path, lines);
        } else {
            lines->insert(e.path + " = " + readCardFile(fs, e.path.c_str()).value_or("(unreadable)"));
        }
    }
}

}  // namespace

bool makeCardDirectory(FsFileSystem* fs, std::string_view path) {
    // The search starts at 1 to skip the root's slash: "/a/b" is handled as "/a", then as "/a/b",
    // where slash is npos and substr() takes the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string dir(path.substr(0, slash));
        FsDirEntryType type;
        if (R_FAILED(fsFsGetEntryType(fs, CardPath(dir), &type)) && R_FAILED(fsFsCreateDirectory(fs, CardPath(dir)))) {
            return false;
        }
        if (slash == std::string_view::npos) return true;
    }
}

bool writeCardFile(FsFileSystem* fs, std::string_view path, std::string_view content) {
    const size_t slash = path.rfind('/');
    if (slash > 0 && !makeCardDirectory(fs, path.substr(0, slash))) return false;
    FsDirEntryType type;
    // An old file is deleted rather than overwritten, so no tail of longer content can stay
    // behind.
    if (R_SUCCEEDED(fsFsGetEntryType(fs, CardPath(path), &type)) && R_FAILED(fsFsDeleteFile(fs, CardPath(path)))) {
        return false;
    }
    if (R_FAILED(fsFsCreateFile(fs, CardPath(path), 0, 0))) return false;
    FsFile file;
    // The file was created with size 0, so the write needs Append to be allowed to grow it.
    if (R_FAILED(fsFsOpenFile(fs, CardPath(path), FsOpenMode_Write | FsOpenMode_Append, &file))) return false;
    const bool written = R_SUCCEEDED(fsFileWrite(&file, 0, content.data(), content.size(), FsWriteOption_None));
    fsFileClose(&file);
    return written;
}

bool clearCard(FsFileSystem* fs) {
    for (const Entry& e : entries(fs, "/")) {
        if (!removeTree(fs, e)) return false;
    }
    return true;
}

std::string snapshotCard(FsFileSystem* fs) {
    // The set sorts the lines, whatever order fsDirRead() gives the entries in.
    std::set<std::string> lines;
    snapshotInto(fs, "/", &lines);
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

}  // namespace testsupport
