// The file-system service, on the simulated SD card.
#include <switch.h>

#include <cstring>
#include <string>
#include <string_view>

#include "call.hpp"
#include "nxhost/results.hpp"
#include "nxhost/sdcard.hpp"
#include "nxhost/services.hpp"

using nxhost::Call;
using nxhost::Console;
using nxhost::format;

namespace {

// Opening, closing and the check in Fs all use this one name, so they have to agree on it.
constexpr const char* ServiceName = "fs";
constexpr nxhost::ServiceRef Fs(ServiceName);
constexpr Result NullArgument = nxhost::fsResult(FsError_NullptrArgument);

nxhost::SdCard& card() { return Console::get().sd(); }

/**
 * A path argument as the console's library takes it: it copies FS_MAX_PATH bytes of every path,
 * whatever the length of the string, so that a shorter buffer is read past its end (which
 * AddressSanitizer reports here). The card reads the copy up to its NUL, and no further than one
 * byte past the limit.
 */
class PathArg {
public:
    // A null path leaves the view empty and the bytes unset; pathOp answers it with NullArgument
    // later.
    explicit PathArg(const char* path) {
        if (path == nullptr) return;
        // Deliberately not a string copy: the full length is read even for a path of two
        // characters.
        std::memcpy(m_bytes, path, FS_MAX_PATH);
        // The view ends at the NUL, so "/a" gives 2 characters. With no NUL in the copy it holds
        // all FS_MAX_PATH bytes, one more than a terminated path can have, which lets an overlong
        // path be told apart.
        m_view = std::string_view(m_bytes, strnlen(m_bytes, FS_MAX_PATH));
    }
    // m_view points into this object's own m_bytes, so a copied view would still refer to the
    // other object's array.
    PathArg(const PathArg&) = delete;
    PathArg& operator=(const PathArg&) = delete;

    std::string_view view() const { return m_view; }

private:
    char m_bytes[FS_MAX_PATH];
    std::string_view m_view;
};

/** The handle in an FsFileSystem, FsFile or FsDir; none for a null pointer. */
template <class T>
Handle handleOf(const T* object) {
    // INVALID_HANDLE is 0, so an object that was cleared by a close or a failed open gives the
    // same answer as a null pointer.
    return object != nullptr ? object->s.session : INVALID_HANDLE;
}

/**
 * What fault rules and the trace see for a file or listing: the path it was opened with, looked
 * up before the call (a close forgets it) and only when a rule or the trace may show it.
 */
template <class T>
std::string handleKey(const T* object) {
    // Without a fault rule or an active trace the key is empty and the card is not asked.
    return Call::observed() ? card().handlePath(handleOf(object)) : std::string();
}

/** The shared steps of an operation on a card path: arguments traced, fault and service checked by the call. */
template <class Extra, class Op>
Result pathOp(const char* op, FsFileSystem* fs, const char* path, Extra&& extra, Op&& body) {
    // Copied before the call is made, since the fault rules match against the path. The copy lives
    // until the function returns, so p stays valid for the body and the trace.
    const PathArg copied(path);
    const std::string_view p = copied.view();
    Call call(op, Fs, p);
    // Runs only if the trace is active, and only inside done(). By then the body has finished, so
    // extra() can show what it found.
    auto args = [&] { return format("fs=0x%X, path=\"%.*s\"", handleOf(fs), int(p.size()), p.data()) + extra(); };
    // An injected fault or a closed service wins over a null path, so the order of these two
    // checks decides which error the caller sees.
    if (Result rc = call.failure()) return call.done(rc, args);
    if (path == nullptr) return call.done(NullArgument, args);
    return call.done(body(handleOf(fs), p), args);
}

std::string none() { return {}; }

}  // namespace

extern "C" {

// Names no required service, as this is the call that opens it. Only a fault rule can fail it
// before the open.
Result fsInitialize(void) {
    Call call("fsInitialize");
    if (Result rc = call.injected()) return call.done(rc);
    return call.done(Console::get().services().open(ServiceName));
}

void fsExit(void) {
    Call call("fsExit");
    Console::get().services().close(ServiceName);
    call.doneVoid();
}

Result fsOpenSdCardFileSystem(FsFileSystem* out) {
    Call call("fsOpenSdCardFileSystem", Fs);
    Handle h = INVALID_HANDLE;
    auto args = [&] { return format("-> fs=0x%X", h); };
    // Cleared before any check, so a failed call leaves an invalid session rather than an old
    // handle.
    if (out != nullptr) *out = FsFileSystem{};
    if (Result rc = call.failure()) return call.done(rc, args);
    if (out == nullptr) return call.done(NullArgument, args);
    if (Result rc = card().openFileSystem(&h)) return call.done(rc, args);
    out->s.session = h;
    return call.done(0, args);
}

void fsFsClose(FsFileSystem* fs) {
    Call call("fsFsClose");
    // Read before the struct is cleared, so the trace can still name the handle.
    const Handle h = handleOf(fs);
    card().closeFileSystem(h);
    if (fs != nullptr) *fs = FsFileSystem{};
    call.doneVoid([&] { return format("fs=0x%X", h); });
}

Result fsFsCreateFile(FsFileSystem* fs, const char* path, s64 size, u32 option) {
    // The option is shown in the trace; the card gets only the path and the size.
    return pathOp("fsFsCreateFile", fs, path, [&] { return format(", size=%ld, option=0x%X", size, option); },
                  [&](Handle h, std::string_view p) { return card().createFile(h, p, size); });
}

Result fsFsDeleteFile(FsFileSystem* fs, const char* path) {
    return pathOp("fsFsDeleteFile", fs, path, none,
                  [&](Handle h, std::string_view p) { return card().deleteFile(h, p); });
}

Result fsFsCreateDirectory(FsFileSystem* fs, const char* path) {
    return pathOp("fsFsCreateDirectory", fs, path, none,
                  [&](Handle h, std::string_view p) { return card().createDirectory(h, p); });
}

Result fsFsDeleteDirectory(FsFileSystem* fs, const char* path) {
    return pathOp("fsFsDeleteDirectory", fs, path, none,
                  [&](Handle h, std::string_view p) { return card().deleteDirectory(h, p); });
}

Result fsFsGetEntryType(FsFileSystem* fs, const char* path, FsDirEntryType* out) {
    FsDirEntryType type = FsDirEntryType_Dir;
    bool found = false;
    auto extra = [&] { return found ? format(" -> %s", type == FsDirEntryType_Dir ? "dir" : "file") : std::string(); };
    return pathOp("fsFsGetEntryType", fs, path, extra, [&](Handle h, std::string_view p) {
        // Checked inside the body so that faults, a closed service and a null path are reported
        // first, as in the other path calls.
        if (out == nullptr) return NullArgument;
        const Result rc = card().entryType(h, p, &type);
        // Set before pathOp traces the call, so the line ends in "dir" or "file" only when the
        // lookup worked. On failure out is not written.
        found = rc == 0;
        if (found) *out = type;
        return rc;
    });
}

Result fsFsOpenFile(FsFileSystem* fs, const char* path, u32 mode, FsFile* out) {
    if (out != nullptr) *out = FsFile{};
    Handle file = INVALID_HANDLE;
    // Reads the local handle, because the trace line is written inside pathOp, before out receives
    // it.
    auto extra = [&] { return format(", mode=0x%X -> file=0x%X", mode, file); };
    const Result rc = pathOp("fsFsOpenFile", fs, path, extra, [&](Handle h, std::string_view p) {
        if (out == nullptr) return NullArgument;
        return card().openFile(h, p, mode, &file);
    });
    // A null out makes the body return NullArgument, so rc == 0 also means that out can be
    // written.
    if (rc == 0) out->s.session = file;
    return rc;
}

// Follows fsFsOpenFile: out is cleared first and gets its session only on success.
Result fsFsOpenDirectory(FsFileSystem* fs, const char* path, u32 mode, FsDir* out) {
    if (out != nullptr) *out = FsDir{};
    Handle dir = INVALID_HANDLE;
    auto extra = [&] { return format(", mode=0x%X -> dir=0x%X", mode, dir); };
    const Result rc = pathOp("fsFsOpenDirectory", fs, path, extra, [&](Handle h, std::string_view p) {
        if (out == nullptr) return NullArgument;
        return card().openDirectory(h, p, mode, &dir);
    });
    if (rc == 0) out->s.session = dir;
    return rc;
}

Result fsFileRead(FsFile* f, s64 off, void* buf, u64 read_size, u32 option, u64* bytes_read) {
    // Looked up first because the Call constructor passes it to the fault rules.
    const std::string key = handleKey(f);
    Call call("fsFileRead", Fs, key);
    u64 got = 0;
    auto args = [&] {
        return format("file=0x%X (\"%s\"), offset=%ld, size=%lu, option=0x%X -> read=%lu",
                      handleOf(f), key.c_str(), off, read_size, option, got);
    };
    if (Result rc = call.failure()) return call.done(rc, args);
    // A null buffer is accepted for a read of 0 bytes, but bytes_read is always needed.
    if (bytes_read == nullptr || (buf == nullptr && read_size > 0)) return call.done(NullArgument, args);
    // A rule may shorten the read. If 4096 bytes are asked and a rule allows 100, the card is
    // asked for 100, while the trace still shows size=4096 beside the count delivered. On failure
    // *bytes_read is not written.
    if (Result rc = card().readFile(handleOf(f), off, buf, call.readSize(read_size), &got)) return call.done(rc, args);
    *bytes_read = got;
    return call.done(0, args);
}

Result fsFileWrite(FsFile* f, s64 off, const void* buf, u64 write_size, u32 option) {
    const std::string key = handleKey(f);
    Call call("fsFileWrite", Fs, key);
    auto args = [&] {
        return format("file=0x%X (\"%s\"), offset=%ld, size=%lu, option=0x%X", handleOf(f),
                      key.c_str(), off, write_size, option);
    };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (buf == nullptr && write_size > 0) return call.done(NullArgument, args);
    // Unlike a read, the write passes its full size to the card; no rule shortens it.
    return call.done(card().writeFile(handleOf(f), off, buf, write_size), args);
}

Result fsFileGetSize(FsFile* f, s64* out) {
    const std::string key = handleKey(f);
    Call call("fsFileGetSize", Fs, key);
    // A local receives the size, so *out changes only on success and a failed call is traced with
    // size=0.
    s64 size = 0;
    auto args = [&] { return format("file=0x%X (\"%s\") -> size=%ld", handleOf(f), key.c_str(), size); };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (out == nullptr) return call.done(NullArgument, args);
    if (Result rc = card().fileSize(handleOf(f), &size)) return call.done(rc, args);
    *out = size;
    return call.done(0, args);
}

void fsFileClose(FsFile* f) {
    const std::string key = handleKey(f);
    // Does not require the service to be open and never looks at an injected result, so the handle
    // is closed in either case.
    Call call("fsFileClose", key);
    const Handle h = handleOf(f);
    card().closeFile(h);
    if (f != nullptr) *f = FsFile{};
    call.doneVoid([&] { return format("file=0x%X (\"%s\")", h, key.c_str()); });
}

Result fsDirRead(FsDir* d, s64* total_entries, size_t max_entries, FsDirectoryEntry* buf) {
    const std::string key = handleKey(d);
    Call call("fsDirRead", Fs, key);
    s64 count = 0;
    auto args = [&] {
        std::string names;
        // Reads the caller's buffer, so count must stay 0 until the card has filled that many
        // entries. The early failures below rely on this, as buf may be null there.
        for (s64 i = 0; i < count; i++) names += format("%s\"%s\"", i == 0 ? "" : ", ", buf[i].name);
        return format("dir=0x%X (\"%s\"), max=%zu -> count=%ld [%s]", handleOf(d), key.c_str(),
                      max_entries, count, names.c_str());
    };
    if (Result rc = call.failure()) return call.done(rc, args);
    if (total_entries == nullptr || (buf == nullptr && max_entries > 0)) return call.done(NullArgument, args);
    if (Result rc = card().readDirectory(handleOf(d), buf, max_entries, &count)) {
        // Whatever count the failed read left, the trace must not list entries from the buffer.
        count = 0;
        return call.done(rc, args);
    }
    *total_entries = count;
    return call.done(0, args);
}

void fsDirClose(FsDir* d) {
    // Must come before closeDirectory, after which the card no longer knows the path of this
    // handle.
    const std::string key = handleKey(d);
    Call call("fsDirClose", key);
    const Handle h = handleOf(d);
    card().closeDirectory(h);
    if (d != nullptr) *d = FsDir{};
    call.doneVoid([&] { return format("dir=0x%X (\"%s\")", h, key.c_str()); });
}

}  // extern "C"
