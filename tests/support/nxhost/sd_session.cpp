/*
 * A session boots the console on a temporary card and keeps the fs service and the card's file
 * system open until it is destroyed. The backing chosen at construction decides the route of
 * write, mkdir and snapshot: straight to the host directory, or through the file system calls on
 * the open handle. read takes the card's calls with either backing, so on the host it shows what
 * the console sees of a file placed from outside.
 */
#include "sd_session.hpp"

#include <gtest/gtest.h>

#include "card_files.hpp"

namespace testsupport {

SdSession::SdSession(nxhost::ConsoleConfig config, CardBacking backing) : m_backing(backing) {
    m_host.mkdir("card");
    config.sdRoot = card();
    config.sdInMemory = backing == CardBacking::Memory;
    nxhost::Console::boot(config);
    // fsInitialize gets its service through the service manager, so sm has to be open around it
    // and can be closed straight after.
    smInitialize();
    const Result fsRc = fsInitialize();
    smExit();
    EXPECT_EQ(fsRc, 0u) << "fsInitialize";
    EXPECT_EQ(fsOpenSdCardFileSystem(&fs), 0u) << "fsOpenSdCardFileSystem";
}

SdSession::~SdSession() {
    // The file system handle belongs to the fs service session, so it is closed first.
    fsFsClose(&fs);
    fsExit();
}

std::filesystem::path SdSession::write(std::string_view rel, std::string_view content) {
    if (m_backing == CardBacking::Host) return m_host.write("card/" + std::string(rel), content);
    EXPECT_TRUE(writeCardFile(&fs, "/" + std::string(rel), content)) << rel;
    // A card in memory has no host path to give back.
    return {};
}

std::filesystem::path SdSession::mkdir(std::string_view rel) {
    if (m_backing == CardBacking::Host) return m_host.mkdir("card/" + std::string(rel));
    EXPECT_TRUE(makeCardDirectory(&fs, "/" + std::string(rel))) << rel;
    return {};
}

nxhost::SdCard::Kind SdSession::kind(std::string_view cardPath) const {
    return nxhost::Console::get().sd().kind(cardPath);
}

std::string SdSession::read(const char* cardPath) { return readCardFile(&fs, cardPath).value_or("(unreadable)"); }

std::string SdSession::snapshot() {
    return m_backing == CardBacking::Host ? snapshotTree(card()) : snapshotCard(&fs);
}

std::optional<std::string> readCardFile(FsFileSystem* fs, const char* path) {
    FsFile file;
    if (R_FAILED(fsFsOpenFile(fs, CardPath(path), FsOpenMode_Read, &file))) return std::nullopt;
    std::optional<std::string> out;
    s64 size = 0;
    if (R_SUCCEEDED(fsFileGetSize(&file, &size))) {
        std::string data(size_t(size), '\0');
        u64 read = 0;
        // A short read counts as a failure: 3 bytes of a 5-byte file give nullopt, not a truncated
        // string.
        if (R_SUCCEEDED(fsFileRead(&file, 0, data.data(), data.size(), FsReadOption_None, &read)) &&
            read == data.size()) {
            out = std::move(data);
        }
    }
    fsFileClose(&file);
    return out;
}

std::vector<std::string> listCard(FsFileSystem* fs, const char* path, u32 mode, size_t max) {
    std::vector<std::string> names;
    FsDir dir;
    if (R_FAILED(fsFsOpenDirectory(fs, CardPath(path), mode, &dir))) {
        ADD_FAILURE() << "cannot list " << path;
        return names;
    }
    std::vector<FsDirectoryEntry> entries(max);
    for (;;) {
        // Each call continues where the last one stopped, and a count of 0 marks the end: five
        // entries with max 2 arrive as 2, 2, 1, then 0.
        s64 count = 0;
        if (R_FAILED(fsDirRead(&dir, &count, max, entries.data())) || count == 0) break;
        for (s64 i = 0; i < count; i++) {
            names.push_back(std::string(entries[size_t(i)].name) +
                            (entries[size_t(i)].type == FsDirEntryType_Dir ? "/" : ""));
        }
    }
    fsDirClose(&dir);
    return names;
}

}  // namespace testsupport
