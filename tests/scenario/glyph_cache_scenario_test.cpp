// 1,000 modules named in ideographs, kana and Hangul, scrolled through from the first to the last
// and back under each language with a local font or Japanese: velkor, its glyph cache bounded,
// keeps its heap far inside an overlay's 4 MiB and presents every frame as velkor with a cache
// that keeps every glyph (velkor_glyph_bound none), byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "manifest_text.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
    }
    s += char(0x80 | (cp & 0x3F));
    return s;
}

/** Module m's name: six ideographs of its own, three kana and three Hangul syllables; every 50th three times over. */
std::string nameOf(uint32_t m) {
    std::string name;
    for (uint32_t k = 0; k < 6; k++) name += utf8(0x4E00 + (m * 6 + k) * 3 % 20900);
    for (uint32_t k = 0; k < 3; k++) name += utf8(0x3042 + (m * 3 + k) % 0x53);
    for (uint32_t k = 0; k < 3; k++) name += utf8(0xAC00 + (m * 3 + k) * 3 % 11172);
    return m % 50 == 0 ? name + name + name : name;
}

const char* const Script =
    "wait 100 ms\ncombo\nwait 30 frames\n"
    "hold DDOWN\nwait 4300 frames\nrelease DDOWN\nwait 120 frames\n"
    "hold DUP\nwait 4300 frames\nrelease DUP\nwait 30 frames\n";

struct Headless {
    testsupport::ProcessResult result;
    std::string digests;
    long long heapPeakKiB = -1;  ///< the summary's, where the build counts it
};

class CjkCard : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir;
        for (uint32_t m = 0; m < 1000; m++) {
            char id[17];
            std::snprintf(id, sizeof id, "0100000000C%05X", m);
            const std::string dir = std::string("card/atmosphere/contents/") + id;
            s_dir->write(dir + "/toolbox.json", testsupport::manifest(std::string("0x") + id, nameOf(m), m % 4 == 3));
            s_dir->write(dir + "/exefs.nsp");
        }
        s_dir->write("scroll.script", Script);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    /** @p program (the program and its own arguments) on the card under the language, headless. */
    static Headless run(const std::vector<std::string>& program, const std::string& name) {
        const fs::path out = s_dir->path() / (name + "-out");
        fs::create_directories(out);
        const fs::path digests = s_dir->path() / (name + ".digests");
        std::vector<std::string> args = program;
        const std::vector<std::string> options = {
            "--headless", "--script", (s_dir->path() / "scroll.script").string(), "--sd",
            (s_dir->path() / "card").string(), "--dir-order", "name", "--lang", GetParam(), "--out", out.string(),
            "--frame-digests", digests.string()};
        args.insert(args.end(), options.begin(), options.end());
        Headless r;
        r.result = testsupport::runProcess(args, s_dir->path());
        r.digests = testsupport::readHostFile(digests);
        std::smatch m;
        if (std::regex_search(r.result.out, m, std::regex("the program's heap: peak (\\d+) KiB"))) {
            r.heapPeakKiB = std::stoll(m[1]);
        }
        return r;
    }

    static testsupport::TempDir* s_dir;
};

testsupport::TempDir* CjkCard::s_dir = nullptr;

TEST_P(CjkCard, ScrolledEndToEndTheBoundedCacheKeepsTheHeapSmallAndDrawsTheSame) {
    const std::string language = GetParam();
    const Headless bounded = run({VELKOR_GOLDEN_PROGRAM}, language + "-bounded");
    const Headless unbounded = run({VELKOR_GLYPH_BOUND_PROGRAM, "none"}, language + "-unbounded");
    ASSERT_EQ(bounded.result.status, 0) << bounded.result.err << bounded.result.out;
    ASSERT_EQ(unbounded.result.status, 0) << unbounded.result.err << unbounded.result.out;

    // The same frames: some 8,800 of them, each digest alike.
    EXPECT_GT(std::count(bounded.digests.begin(), bounded.digests.end(), '\n'), 8000);
    EXPECT_TRUE(bounded.digests == unbounded.digests) << "the bound changed a frame";

    if (HEAP_COUNTED) {
        // Far inside 4 MiB (about the cache's 1 MiB over what the catalogue holds); without a bound,
        // most of the 4 MiB.
        EXPECT_LT(bounded.heapPeakKiB, 2048) << bounded.result.out;
        EXPECT_GT(unbounded.heapPeakKiB, bounded.heapPeakKiB + 1024) << unbounded.result.out;
        std::printf("%s: the program's heap peaks at %lld KiB, %lld KiB without the bound\n", language.c_str(),
                    bounded.heapPeakKiB, unbounded.heapPeakKiB);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, CjkCard, ::testing::Values("ja", "zh-CN", "zh-TW", "ko"),
                         [](const auto& paramInfo) {
                             std::string n = paramInfo.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
