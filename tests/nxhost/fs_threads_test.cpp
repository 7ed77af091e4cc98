// The main thread and the input thread use the card at once.
#include <gtest/gtest.h>
#include <switch.h>

#include <string>
#include <thread>
#include <vector>

#include "sd_session.hpp"

namespace {

using testsupport::CardBacking;
using testsupport::CardPath;
using testsupport::SdSession;

// The parameter selects what backs the card, so the test below runs once for every value
// CardBackings() returns, under the name backingName gives it.
class FsThreads : public ::testing::TestWithParam<CardBacking> {};
INSTANTIATE_TEST_SUITE_P(Backings, FsThreads, testsupport::CardBackings(), testsupport::backingName);

/** Reads the settings and toggles its own flag, on a file system of its own, @p rounds times. */
int worker(const char* flag, int rounds) {
    FsFileSystem fs;
    // No round count equals -1, so a failed open shows up in the caller's EXPECT_EQ.
    if (R_FAILED(fsOpenSdCardFileSystem(&fs))) return -1;
    int good = 0;
    for (int i = 0; i < rounds; i++) {
        const bool settings = testsupport::readCardFile(&fs, "/config/orvo/config.ini") == "[orvo]";
        // The two entries are A and B, made before either thread starts; the flags come and go
        // deeper down and never change this count.
        const bool listed = testsupport::listCard(&fs, "/atmosphere/contents", FsDirOpenMode_ReadDirs).size() == 2;
        const bool created = R_SUCCEEDED(fsFsCreateFile(&fs, CardPath(flag), 0, 0));
        // Frees the path for the next round, whose create would fail on an existing file.
        const bool deleted = R_SUCCEEDED(fsFsDeleteFile(&fs, CardPath(flag)));
        if (settings && listed && created && deleted) good++;
    }
    fsFsClose(&fs);
    return good;
}

TEST_P(FsThreads, TwoThreadsUseTheCardAtOnce) {
    SdSession s(GetParam());
    s.write("config/orvo/config.ini", "[orvo]");
    s.mkdir("atmosphere/contents/A/flags");
    s.mkdir("atmosphere/contents/B/flags");
    constexpr int Rounds = 200;
    int other = 0;
    // Only the input thread writes other, and it is read after join(), so it needs no lock.
    std::thread input([&] { other = worker("/atmosphere/contents/A/flags/boot2.flag", Rounds); });
    const int mine = worker("/atmosphere/contents/B/flags/boot2.flag", Rounds);
    input.join();
    EXPECT_EQ(mine, Rounds);
    EXPECT_EQ(other, Rounds);
}

}  // namespace
