// IFile: reads and writes between a card file and the client's mapped buffers.
#include <switch.h>

#include <vector>

#include "call.hpp"
#include "fs_objects.hpp"
#include "nxhost/results.hpp"

namespace nxserve {

namespace {

struct Transfer {
    u32 option;
    u32 pad;
    s64 offset;
    u64 size;
};

const Result InvalidSize = nxhost::fsResult(FsError_InvalidSize);

/** The mapped buffer a transfer goes through, mapped in full and as large as the size asked. */
const nxipc::Buffer* transferBuffer(Call& call, nxipc::BufferDirection direction, u64 size) {
    const nxipc::Buffer* buffer = call.buffer(nxipc::BufferTransfer::Mapped, direction);
    if (buffer == nullptr || !call.checkMapped(buffer->address, buffer->size)) return nullptr;
    // The console's fs refuses a size its buffer cannot hold rather than run past the buffer.
    if (size > buffer->size) {
        call.response.fail(InvalidSize);
        return nullptr;
    }
    return buffer;
}

void read(Call& call) {
    Transfer in{};
    if (!call.in(in)) return;
    const nxipc::Buffer* buffer = transferBuffer(call, nxipc::BufferDirection::Out, in.size);
    if (buffer == nullptr) return;
    std::vector<std::uint8_t> bytes(in.size);
    u64 got = 0;
    const Result rc = fsFileRead(&call.as<FileObject>().file, in.offset, bytes.data(), in.size, in.option, &got);
    call.response.fail(rc);
    if (R_FAILED(rc) || !call.write(buffer->address, std::span(bytes).first(got))) return;
    call.response.out(got);
}

void write(Call& call) {
    Transfer in{};
    if (!call.in(in)) return;
    const nxipc::Buffer* buffer = transferBuffer(call, nxipc::BufferDirection::In, in.size);
    if (buffer == nullptr) return;
    std::vector<std::uint8_t> bytes(in.size);
    if (!call.read(buffer->address, bytes)) return;
    call.response.fail(fsFileWrite(&call.as<FileObject>().file, in.offset, bytes.data(), in.size, in.option));
}

}  // namespace

void addFile(Registry& registry) {
    registry.add("IFile", 0, "Read", read);
    registry.add("IFile", 1, "Write", write);
    registry.add("IFile", 4, "GetSize", [](Call& call) {
        s64 size = 0;
        const Result rc = fsFileGetSize(&call.as<FileObject>().file, &size);
        call.response.fail(rc);
        if (R_SUCCEEDED(rc)) call.response.out(size);
    });
}

}  // namespace nxserve
