// Long sessions of varied input, run once for each way the renderer draws: every frame presented
// must be the same whether only what changed is drawn again, every frame is drawn whole, or drawn
// pixel by pixel. The golden scenarios are compared so where they run (tests/screens,
// tests/scenario); here are the sessions, the window test's script run headless, and scripts made
// to catch a frame drawn in part from what the buffer no longer holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "generated_card.hpp"
#include "manifest_text.hpp"
#include "process.hpp"
#include "redraws.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::string script(const char* name) { return (fs::path(REDRAW_SCRIPTS) / name).string(); }

/** A run's directory: the card in "card", screenshots in "out". */
struct Session {
    testsupport::TempDir dir;
    fs::path card() const { return dir.path() / "card"; }

    testsupport::ProcessResult run(const char* program, const std::string& scriptFile) const {
        fs::create_directories(card());
        return testsupport::runEveryRedraw({program, "--headless", "--script", scriptFile, "--sd", card().string(),
                                            "--dir-order", "name", "--out", (dir.path() / "out").string()},
                                           card(), dir.path());
    }
};

TEST(Redraw, ToolkitSession) {
    Session s;
    auto r = s.run(SESSION_OVERLAY, script("session.txt"));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // The session did what its script says: switches turned, the second screen pushed and popped twice.
    EXPECT_EQ(testsupport::linesWith(r.out, "session: details shown").size(), 2u) << r.out;
    EXPECT_EQ(testsupport::linesWith(r.out, "session: details gone").size(), 2u) << r.out;
    EXPECT_GE(testsupport::linesWith(r.out, "session: Switch").size(), 3u) << r.out;
}

TEST(Redraw, VelkorOnALongCard) {
    Session s;
    for (int i = 0; i < 40; i++) {
        char id[17];
        std::snprintf(id, sizeof id, "0100000000AC%04X", unsigned(i));
        const std::string dir = std::string("card/atmosphere/contents/") + id;
        const std::string name =
            i % 7 == 0 ? "A Module Whose Name Is Far Too Long " + std::to_string(i) : "Module " + std::to_string(i);
        s.dir.write(dir + "/toolbox.json", testsupport::manifest(std::string("0x") + id, name, i % 4 == 3));
        s.dir.write(dir + "/exefs.nsp");
        if (i % 3 == 0) s.dir.write(dir + "/flags/boot2.flag");
    }
    auto r = s.run(VELKOR_GOLDEN_PROGRAM, script("velkor_session.txt"));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
}

TEST(Redraw, WindowScriptHeadless) {
    Session s;
    fs::copy(fs::path(VELKOR_SOURCE_DIR) / "assets/demo-card", s.card(), fs::copy_options::recursive);
    auto r = s.run(VELKOR_GOLDEN_PROGRAM, (fs::path(VELKOR_SOURCE_DIR) / "tests/window/scripts/tapped.txt").string());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
}

// Input that scrolls and fades every way at once: velkor on a card of a few hundred modules, so
// that the list runs far, and the fades again on the session overlay, whose legend and counters
// change while it fades. The scripts check on the way that the overlay is open or closed as they say.
struct ScriptCase {
    const char* name;
    const char* program;
    const char* script;
    int modules;  ///< generated onto the card; none for 0
};

class RedrawScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(RedrawScript, EveryFrameTheSameEveryWay) {
    const ScriptCase& c = GetParam();
    Session s;
    if (c.modules > 0) {
        ASSERT_TRUE(testsupport::generateCard(s.card(), c.modules));
    }
    auto r = s.run(c.program, script(c.script));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
}

INSTANTIATE_TEST_SUITE_P(Adversarial, RedrawScript,
                         ::testing::Values(ScriptCase{"FastScroll", VELKOR_GOLDEN_PROGRAM, "fast_scroll.txt", 300},
                                           ScriptCase{"Drags", VELKOR_GOLDEN_PROGRAM, "drag.txt", 300},
                                           ScriptCase{"Flings", VELKOR_GOLDEN_PROGRAM, "fling.txt", 300},
                                           ScriptCase{"Fades", VELKOR_GOLDEN_PROGRAM, "fades.txt", 300},
                                           ScriptCase{"FadesOnTheToolkit", SESSION_OVERLAY, "fades.txt", 0}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
