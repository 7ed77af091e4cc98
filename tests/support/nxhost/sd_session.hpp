#pragma once

#include <gtest/gtest.h>
#include <switch.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nxhost/console.hpp"
#include "nxhost/sdcard.hpp"
#include "temp_dir.hpp"

namespace testsupport {

/** Where a session's card keeps its entries. */
enum class CardBacking { Host, Memory };

/** Both backings, for tests that hold for either (INSTANTIATE_TEST_SUITE_P(..., CardBackings(), backingName)). */
inline auto CardBackings() { return ::testing::Values(CardBacking::Host, CardBacking::Memory); }
inline std::string backingName(const ::testing::TestParamInfo<CardBacking>& info) {
    return info.param == CardBacking::Host ? "Host" : "Memory";
}

/**
 * A console booted on a fresh card, with the fs service up and the card's
 * file system open in @c fs. On the host backing the card is the directory
 * "card" of a host directory, so that tests can put things beside it and see
 * they stay untouched; in memory it starts empty, and write() and mkdir()
 * go through the card's own calls.
 */
class SdSession {
public:
    explicit SdSession(nxhost::ConsoleConfig config = {}, CardBacking backing = CardBacking::Host);
    explicit SdSession(CardBacking backing) : SdSession(nxhost::ConsoleConfig{}, backing) {}
    ~SdSession();
    SdSession(const SdSession&) = delete;
    SdSession& operator=(const SdSession&) = delete;

    /** The host directory around the card. */
    const TempDir& host() const { return m_host; }
    /** The card's host directory. */
    std::filesystem::path card() const { return m_host.path() / "card"; }

    /** Writes a file on the card, @p rel relative to its root, creating its directories; its host path, if any. */
    std::filesystem::path write(std::string_view rel, std::string_view content = {});
    std::filesystem::path mkdir(std::string_view rel);

    /** What stands at a card path, as the console's own look-ups see it. */
    nxhost::SdCard::Kind kind(std::string_view cardPath) const;
    /** A file's whole content read through the card, or "(unreadable)". */
    std::string read(const char* cardPath);
    /** Everything on the card, for before/after comparisons: on the host, the host directory's own view. */
    std::string snapshot();

    FsFileSystem fs{};

private:
    CardBacking m_backing;
    TempDir m_host;
};

/**
 * A path in a buffer of FS_MAX_PATH bytes: the console's system library reads that many bytes of
 * every path it is given, and so does the stand-in, so a path handed over in anything smaller is
 * read past its end. A longer path keeps its first FS_MAX_PATH bytes, unterminated.
 */
class CardPath {
public:
    CardPath(std::string_view path) {  // NOLINT: stands wherever a path string does
        std::memcpy(m_bytes.data(), path.data(), std::min(path.size(), m_bytes.size()));
    }
    operator const char*() const { return m_bytes.data(); }  // NOLINT

private:
    std::array<char, FS_MAX_PATH> m_bytes{};
};

/** The whole content of a card file, or nothing when it cannot be opened, sized or read whole. */
std::optional<std::string> readCardFile(FsFileSystem* fs, const char* path);

/** The entries of a card directory as "name" (directories with a trailing '/'), read @p max at a time. */
std::vector<std::string> listCard(FsFileSystem* fs, const char* path, u32 mode, size_t max = 1);

}  // namespace testsupport
