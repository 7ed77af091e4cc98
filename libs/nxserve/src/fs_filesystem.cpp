// IFileSystem: the card's paths, each command one stand-in operation on the session's file system.
#include <switch.h>

#include "call.hpp"
#include "fs_objects.hpp"

namespace nxserve {

namespace {

// The cast behind as() is unchecked, so this is only for commands registered under IFileSystem,
// whose object is a FileSystemObject.
FsFileSystem* fsOf(Call& call) { return &call.as<FileSystemObject>().fs; }

/** A command whose only input is the path: DeleteFile, CreateDirectory, DeleteDirectory. */
void withPath(Registry& registry, std::uint32_t id, const char* name, Result (*op)(FsFileSystem*, const char*)) {
    // op is captured by value because the handler outlives this call. If the path is refused, op
    // does not run; otherwise its result goes into the answer, success included.
    registry.add("IFileSystem", id, name, [op](Call& call) {
        char path[FS_MAX_PATH];
        if (call.path(path)) call.response.fail(op(fsOf(call), path));
    });
}

// The member pointer says which field of the new object op fills, so files and directories share
// this code. The object exists before op runs and owns what op opens: if give() fails, its
// destructor closes the handle again.
template <class Made, class Handle>
void open(Call& call, Result (*op)(FsFileSystem*, const char*, u32, Handle*), Handle Made::*member) {
    u32 mode = 0;
    char path[FS_MAX_PATH];
    if (!call.in(mode) || !call.path(path)) return;
    auto made = std::make_shared<Made>();
    const Result rc = op(fsOf(call), path, mode, &(*made.*member));
    if (R_FAILED(rc)) {
        *made.*member = Handle{};
        call.response.fail(rc);
        return;
    }
    call.give(std::move(made));
}

}  // namespace

void addFileSystem(Registry& registry) {
    registry.add("IFileSystem", 0, "CreateFile", [](Call& call) {
        struct {
            u32 option;
            // Names the four bytes that bring size to offset 8, its 8-byte alignment.
            u32 pad;
            s64 size;
        } in{};
        char path[FS_MAX_PATH];
        if (call.in(in) && call.path(path)) call.response.fail(fsFsCreateFile(fsOf(call), path, in.size, in.option));
    });
    withPath(registry, 1, "DeleteFile", fsFsDeleteFile);
    withPath(registry, 2, "CreateDirectory", fsFsCreateDirectory);
    withPath(registry, 3, "DeleteDirectory", fsFsDeleteDirectory);
    registry.add("IFileSystem", 7, "GetEntryType", [](Call& call) {
        char path[FS_MAX_PATH];
        if (!call.path(path)) return;
        FsDirEntryType type = FsDirEntryType_Dir;
        const Result rc = fsFsGetEntryType(fsOf(call), path, &type);
        call.response.fail(rc);
        // The type is sent only on success; on failure the variable still holds its starting
        // value, which says nothing about the path.
        if (R_SUCCEEDED(rc)) call.response.out(static_cast<u32>(type));
    });
    registry.add("IFileSystem", 8, "OpenFile", [](Call& call) { open(call, fsFsOpenFile, &FileObject::file); });
    registry.add("IFileSystem", 9, "OpenDirectory", [](Call& call) { open(call, fsFsOpenDirectory, &DirectoryObject::dir); });
}

}  // namespace nxserve
