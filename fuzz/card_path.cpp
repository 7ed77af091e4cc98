// Card paths: any bytes as the paths of file-system calls on a card that
// sits in a host directory beside files it must never touch, reached by
// symlinks from inside it. Whatever the calls, nothing outside the card
// changes, every handle opened is closed again, and an entry made or removed
// reads back so.
//
// An input is a run of calls: an operation byte, then the path up to the
// next NUL byte (or the end).
#include <switch.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "nxhost/console.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/sdcard.hpp"
#include "temp_dir.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr size_t MaxCalls = 16;
constexpr char Written[] = "written";

/** The card's entries as every input starts them (relative to the card), with the files' contents. */
const std::map<std::string, std::string>& cardFiles() {
    static const std::map<std::string, std::string> files = {
        {"atmosphere/contents/0100000000000A01/toolbox.json", "{}"},
        {"dir/file.txt", "inside"},
    };
    return files;
}
const std::set<std::string>& cardEntries() {
    static const std::set<std::string> entries = {
        "atmosphere", "atmosphere/contents", "atmosphere/contents/0100000000000A01",
        "atmosphere/contents/0100000000000A01/toolbox.json", "dir", "dir/file.txt",
        "out_file", "out_dir", "out_parent", "in_dir", "dangling",
    };
    return entries;
}

/** The card in the host directory, as every input starts it. */
void makeCard(const testsupport::TempDir& host) {
    const stdfs::path card = host.path() / "card";
    for (const auto& [rel, content] : cardFiles()) host.write("card/" + rel, content);
    stdfs::create_symlink("../outside.txt", card / "out_file");
    stdfs::create_symlink(host.path() / "outside", card / "out_dir");
    stdfs::create_symlink("..", card / "out_parent");
    stdfs::create_symlink("dir", card / "in_dir");
    stdfs::create_symlink("missing", card / "dangling");
}

struct HostCard {
    HostCard() {
        host.write("outside.txt", "secret");
        host.write("outside/inner.txt", "secret too");
        makeCard(host);
        outside = outsideSnapshot();
        card = testsupport::snapshotTree(host.path() / "card");
        changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        FUZZ_CHECK(changes >= 0);
        watch();

        nxhost::Kernel::get().reset(nxhost::ClockMode::Real);
        nxhost::ConsoleConfig config;
        config.sdRoot = host.path() / "card";
        nxhost::Console::boot(config);
        smInitialize();
        FUZZ_CHECK(fsInitialize() == 0);
        smExit();
        FUZZ_CHECK(fsOpenSdCardFileSystem(&fs) == 0);
    }

    /** Everything in the host directory but the card. */
    std::string outsideSnapshot() const {
        const std::string all = testsupport::snapshotTree(host.path());
        std::string out;
        size_t pos = 0;
        while (pos < all.size()) {
            const size_t end = all.find('\n', pos);
            const std::string line = all.substr(pos, end - pos);
            if (line.compare(0, 5, "card/") != 0) out += line + "\n";
            pos = end + 1;
        }
        return out;
    }

    /**
     * Watches every directory of the host directory for changes to its entries, so that what an
     * input changed is known without reading the tree: the host directory and "outside" must not
     * change at all, and on the card a new entry is a change of the directory it is made in.
     */
    void watch() {
        constexpr u32 Changes = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR;
        const auto add = [&](const stdfs::path& dir, std::string rel, bool out) {
            const int wd = inotify_add_watch(changes, dir.c_str(), Changes);
            FUZZ_CHECK(wd >= 0);
            watched[wd] = Watched{std::move(rel), out};
        };
        add(host.path(), "", true);
        add(host.path() / "outside", "", true);
        const stdfs::path root = host.path() / "card";
        add(root, "", false);
        for (const auto& e : stdfs::recursive_directory_iterator(root)) {
            if (e.is_directory() && !e.is_symlink()) add(e.path(), stdfs::relative(e.path(), root).string(), false);
        }
    }

    /** Takes in the notices that came; what they tell is added to @p out, if given. */
    struct Notices {
        bool outside = false;
        bool lostEntry = false;  ///< an entry of the card as it starts was deleted or moved
        std::vector<std::string> made;
        std::set<std::string> modified;
    };
    void takeNotices(Notices* out) {
        alignas(inotify_event) char buf[4096];
        // A read with room left for another notice took all there were: notices are queued by the calls that make them.
        for (ssize_t n = ssize_t(sizeof buf); n > ssize_t(sizeof buf - sizeof(inotify_event) - NAME_MAX - 1);) {
            if ((n = read(changes, buf, sizeof buf)) <= 0) break;
            for (ssize_t pos = 0; pos < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + pos);
                pos += ssize_t(sizeof(inotify_event) + ev->len);
                if (out == nullptr) continue;
                if (ev->mask & IN_Q_OVERFLOW) {
                    out->outside = out->lostEntry = true;
                    continue;
                }
                auto it = watched.find(ev->wd);
                if (it == watched.end() || (ev->mask & IN_IGNORED)) continue;
                if (it->second.outside) {
                    out->outside = true;
                    continue;
                }
                std::string rel = it->second.rel;
                if (ev->len > 0 && ev->name[0] != '\0') rel += (rel.empty() ? "" : "/") + std::string(ev->name);
                if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                    out->made.push_back(rel);
                } else if (ev->mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    if (cardEntries().contains(rel)) out->lostEntry = true;
                } else {
                    out->modified.insert(rel);
                }
            }
        }
    }

    /**
     * Nothing outside the card changed, and the card is as it was for the next input: what the
     * input made is removed and the files it wrote are written back; if it deleted or moved an
     * entry, the card is made again.
     */
    void checkAndRestore() {
        Notices notices;
        takeNotices(&notices);
        if (notices.outside) FUZZ_CHECK(outsideSnapshot() == outside);
        const stdfs::path root = host.path() / "card";
        if (notices.lostEntry) {
            stdfs::remove_all(root);
            makeCard(host);
            watched.clear();
            watch();
        } else {
            for (const std::string& rel : notices.made) {
                if (cardEntries().contains(rel)) continue;
                // Mostly a file or an empty directory, which one call removes.
                std::error_code ec;
                if (!stdfs::remove(root / rel, ec) && ec) stdfs::remove_all(root / rel, ec);
            }
            for (const std::string& rel : notices.modified) {
                if (auto f = cardFiles().find(rel); f != cardFiles().end()) host.write("card/" + rel, f->second);
            }
        }
        // The restoring's own notices; an input that changed nothing left none.
        if (notices.lostEntry || !notices.made.empty() || !notices.modified.empty()) takeNotices(nullptr);
#ifndef VELKOR_LIBFUZZER
        // Replaying, the whole card is compared too, so that a restore that missed a change fails the test.
        FUZZ_CHECK(testsupport::snapshotTree(root) == card);
#endif
    }

    struct Watched {
        std::string rel;  ///< the directory, relative to the card
        bool outside;     ///< the host directory or "outside", which no input may change
    };

    testsupport::TempDir host;
    std::string outside;
    std::string card;  ///< the card's snapshot as every input starts it
    int changes = -1;  ///< the inotify instance
    std::map<int, Watched> watched;
    FsFileSystem fs{};
};

bool entryIs(FsFileSystem* fs, const char* path, FsDirEntryType type) {
    FsDirEntryType found;
    return fsFsGetEntryType(fs, path, &found) == 0 && found == type;
}

/** One call on @p path; its checks hold whatever the path is. */
void call(HostCard& h, uint8_t op, const char* path) {
    FsFileSystem* fs = &h.fs;
    const u32 mode = (op >> 3) & 7;
    switch (op & 7) {
        case 0:
        case 1: {
            FsFile file;
            if (fsFsOpenFile(fs, path, mode, &file) != 0) break;
            s64 size = -1;
            FUZZ_CHECK(fsFileGetSize(&file, &size) == 0 && size >= 0);
            if (mode & FsOpenMode_Write) fsFileWrite(&file, 0, Written, sizeof Written - 1, FsWriteOption_None);
            if (mode & FsOpenMode_Read) {
                char buf[64];
                u64 read = 0;
                FUZZ_CHECK(fsFileRead(&file, 0, buf, sizeof buf, FsReadOption_None, &read) == 0);
                FUZZ_CHECK(read <= sizeof buf);
            }
            fsFileClose(&file);
            break;
        }
        case 2:
            if (fsFsCreateFile(fs, path, s64(mode), 0) == 0) FUZZ_CHECK(entryIs(fs, path, FsDirEntryType_File));
            break;
        case 3:
            if (fsFsCreateDirectory(fs, path) == 0) FUZZ_CHECK(entryIs(fs, path, FsDirEntryType_Dir));
            break;
        case 4:
            if (fsFsDeleteFile(fs, path) == 0) FUZZ_CHECK(!entryIs(fs, path, FsDirEntryType_File));
            break;
        case 5:
            if (fsFsDeleteDirectory(fs, path) == 0) FUZZ_CHECK(!entryIs(fs, path, FsDirEntryType_Dir));
            break;
        case 6: {
            FsDir dir;
            if (fsFsOpenDirectory(fs, path, mode, &dir) != 0) break;
            FsDirectoryEntry entries[4];
            s64 count = 0;
            while (fsDirRead(&dir, &count, 4, entries) == 0 && count > 0) {
                FUZZ_CHECK(count <= 4);
                for (s64 i = 0; i < count; i++) {
                    FUZZ_CHECK(std::memchr(entries[i].name, '\0', sizeof entries[i].name) != nullptr);
                }
            }
            fsDirClose(&dir);
            break;
        }
        default: {
            FsDirEntryType type;
            fsFsGetEntryType(fs, path, &type);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HostCard h;

    size_t pos = 0;
    for (size_t calls = 0; pos < size && calls < MaxCalls; calls++) {
        const uint8_t op = data[pos++];
        const auto* nul = static_cast<const uint8_t*>(std::memchr(data + pos, '\0', size - pos));
        const size_t length = nul != nullptr ? size_t(nul - (data + pos)) : size - pos;

        // The path in an allocation as large as the console's library reads of every path (or its own
        // size plus the terminator, if that is more), so that anything reading further is caught.
        const size_t allocation = std::max<size_t>(length + 1, FS_MAX_PATH);
        std::unique_ptr<char[]> path(new char[allocation]());
        if (length > 0) std::memcpy(path.get(), data + pos, length);
        pos += length + 1;

        call(h, op, path.get());
    }

    FUZZ_CHECK(nxhost::Console::get().sd().openHandles() == 1);
    h.checkAndRestore();
    // The card takes in the restoring now rather than in the next input, so that what it keeps of
    // an input's entries comes and goes within that input: libFuzzer runs an input again, looking
    // for a leak, whenever it allocated more than it freed.
    static const char root[FS_MAX_PATH] = "/";
    FUZZ_CHECK(entryIs(&h.fs, root, FsDirEntryType_Dir));
    return 0;
}
