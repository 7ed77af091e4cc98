// IDirectory: a listing's entries written to the client's mapped buffer, as many as it holds.
#include <switch.h>

#include <vector>

#include "call.hpp"
#include "fs_objects.hpp"

namespace nxserve {

namespace {

void readDirectory(Call& call) {
    const nxipc::Buffer* buffer = call.buffer(nxipc::BufferTransfer::Mapped, nxipc::BufferDirection::Out);
    // Checked before fsDirRead, which moves the directory's position on: entries read for an
    // unmapped buffer would be lost to the client.
    if (buffer == nullptr || !call.checkMapped(buffer->address, buffer->size)) return;
    // Rounds down to whole entries, so a partial one at the buffer's end is never filled.
    std::vector<FsDirectoryEntry> entries(buffer->size / sizeof(FsDirectoryEntry));
    s64 total = 0;
    const Result rc = fsDirRead(&call.as<DirectoryObject>().dir, &total, entries.size(), entries.data());
    call.response.fail(rc);
    if (R_FAILED(rc)) return;
    const auto* first = reinterpret_cast<const std::uint8_t*>(entries.data());
    // Writes just the entries read; the rest of the client's buffer keeps its contents.
    if (!call.write(buffer->address, std::span(first, std::size_t(total) * sizeof(FsDirectoryEntry)))) return;
    call.response.out(total);
}

}  // namespace

void addDirectory(Registry& registry) { registry.add("IDirectory", 0, "Read", readDirectory); }

}  // namespace nxserve
