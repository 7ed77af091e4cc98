// Long sessions of varied input, run once for each way the renderer draws: every frame presented
// must be the same whether only what changed is drawn again, every frame is drawn whole, or drawn
// pixel by pixel. The golden scenarios are compared so where they run (tests/screens,
// tests/scenario); here are the sessions, and the window test's script run headless.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace
