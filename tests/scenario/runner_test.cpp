// What the runner adds around the program: exit statuses, the summary, screenshots, the card checks.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include "nxhost/console.hpp"
#include "scenario_harness.hpp"

namespace {

namespace fs = std::filesystem;

using scenario::ScenarioRun;
using scenario::scriptPath;

// The overlay prints "initServices" once its services start, so the text's absence from standard
// output is the sign that the program was never started. A script error ends with status 3, apart
// from 4 for a step that fails during the run and 2 for a bad option.
TEST(Runner, ScriptErrorNamesItsLineAndTheProgramNeverStarts) {
    ScenarioRun run;
    auto r = run.run(scriptPath("bad_button.txt"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("bad_button.txt:4: unknown button 'DWON'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("initServices"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(run.out() / "never.png"));
}

// Nothing writes missing.txt, and each ScenarioRun has a fresh directory, so the read has to fail.
// The status is 3, as for a line that does not parse; only the message tells the two apart.
TEST(Runner, UnreadableScriptIsAScriptError) {
    ScenarioRun run;
    auto r = run.run(run.dir() / "missing.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot read the script"), std::string::npos) << r.err;
}

TEST(Runner, FailedAssertionEndsTheRunAtOnce) {
    struct Case {
        // Holds several steps in one string. The assertion sits in the middle, so that a run which
        // carried on past it would leave never.png behind.
        const char* script;
        // Counted from 1, newline by newline: in the first script combo is 1, the wait 2 and the
        // assertion 3. Adding a step before the assertion means changing this number too.
        int line;
    };
    // While the overlay runs, and after close-on-exit ended it.
    const Case cases[] = {
        {"combo\nwait 10 frames\nassert running 0100000000000F12\nscreenshot never.png\n", 3},
        {"combo\nwait 20 frames\npress B\nwait 20 frames\nassert running 0100000000000F12\nscreenshot never.png\n", 5},
    };
    for (const Case& c : cases) {
        // Nothing is written to the card here, so program 0100000000000F12 is not there to be
        // started and the assertion has to fail in both cases.
        ScenarioRun run;
        auto r = run.run(run.writeScript("fails.txt", c.script));
        EXPECT_EQ(r.status, 4) << c.script;
        const std::string where = (run.dir() / "fails.txt").string() + ":" + std::to_string(c.line);
        // The script gives the id bare, but the message prints it with 0x. The place in front is
        // the script's full path as it was handed to the runner, then the line.
        EXPECT_NE(r.err.find(where + ": assertion failed: expected program 0x0100000000000F12 to run, found it stopped"),
                  std::string::npos)
            << r.err;
        // The reason goes to standard error, while the summary on standard output repeats only the
        // place where the script stopped.
        EXPECT_NE(r.out.find("the script stopped at " + where), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(run.out() / "never.png")) << c.script;
    }
}

// Runs the same script twice. "--" ends the host's options, so "--resident" reaches the overlay
// itself, which then loops with LaunchFlags::None and outlives the press of B.
TEST(Runner, SummaryReportsTheProgramsHeapAndTheProcesssMemory) {
    // Ended by B, and still resident at the end of the script.
    const std::vector<std::string> ways[] = {{}, {"--", "--resident"}};
    for (const std::vector<std::string>& extra : ways) {
        ScenarioRun run;
        auto r = run.run(run.writeScript("s.txt", "combo\nwait 20 frames\npress B\nwait 20 frames\n"), extra);
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        // HEAP_COUNTED is fixed by the build. Both branches demand a line about the heap, so a
        // build that cannot count has to say so rather than leave the figures out.
        if (HEAP_COUNTED) {
            const std::regex heap("the program's heap: peak (\\d+) KiB \\(budget 4 MiB\\), (\\d+) KiB at the end");
            ASSERT_TRUE(std::regex_search(r.out, m, heap)) << r.out;
            EXPECT_GT(std::stoull(m[1]), 0u) << r.out;
            // The first figure is the peak and the second what is held at the end, so the first
            // can never be the smaller. Equal is allowed: the program may end at its peak.
            EXPECT_GE(std::stoull(m[1]), std::stoull(m[2])) << r.out;
        } else {
            EXPECT_NE(r.out.find("the program's heap: not counted in this build (budget 4 MiB, not enforced)"),
                      std::string::npos)
                << r.out;
        }
        // It differs from run to run, so it is not in the summary.
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("the process's peak resident memory: (\\d+) KiB"))) << r.err;
        // The match now refers to standard error, as the search above filled it anew. The figure
        // depends on the machine, so only a low floor of 1000 KiB is asked of it.
        EXPECT_GT(std::stoull(m[1]), 1000u) << r.err;
    }
}

// Runs one script under a budget far too small and then under an ample one. Its first step is
// heap, before the combo opens the overlay, so the budget in bytes is already printed when the
// small budget ends the program.
TEST(Runner, APassedHeapBudgetEndsTheProgramAsTheConsoleWould) {
    const char* script = "heap\ncombo\nwait 20 frames\npress B\nwait 20 frames\n";
    {
        ScenarioRun run;
        // The K suffix counts in 1024s: 8K is 8 x 1024 = 8192 bytes, which the heap step prints as
        // such and the fatal message gives as 8 KiB.
        auto r = run.run(run.writeScript("s.txt", script), {"--heap-limit", "8K"});
        if (HEAP_COUNTED) {
            EXPECT_EQ(r.status, nxhost::FatalExitStatus) << r.out << r.err;
            // The byte counts may carry thousands separators, hence [0-9,]+ in place of \d+. Their
            // values are left open, since they depend on which allocation first passes the budget;
            // the line breaks at both ends make the message a line of its own.
            EXPECT_TRUE(std::regex_search(r.err, std::regex("(^|\n)fatal error: heap budget of 8 KiB exceeded: [0-9,]+ "
                                                            "bytes asked with [0-9,]+ held \\(peak [0-9,]+\\)\n$")))
                << r.err;
            EXPECT_NE(r.out.find("budget 8192"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("the program's heap:"), std::string::npos) << "no summary: " << r.out;
        } else {
            // Without counting, the budget cannot be enforced: the same run has to finish
            // normally, and the summary still shows the limit that was asked for.
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("the program's heap: not counted in this build (budget 8 KiB, not enforced)"),
                      std::string::npos)
                << r.out;
        }
    }
    ScenarioRun run;
    // The option is joined to its value by "=" here and stands apart from it above, so both
    // spellings are covered. 8M is 8 x 1024 x 1024 = 8388608 bytes.
    auto r = run.run(run.writeScript("s.txt", script), {"--heap-limit=8M"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(HEAP_COUNTED ? "budget 8388608" : "not counted"), std::string::npos) << r.out;
    // The closing bracket is left out on purpose of the match: a counting build writes ")" after
    // the size, the other ", not enforced)", and this text fits both.
    EXPECT_NE(r.out.find("(budget 8 MiB"), std::string::npos) << r.out;
}

TEST(Runner, HeapPrintsTheFiguresWhereTheScriptAsks) {
    ScenarioRun run;
    // The second step is in capitals because command words ignore case; both have to print a line.
    // The first comes before the combo, the second with the overlay open.
    auto r = run.run(run.writeScript("s.txt", "heap\ncombo\nwait 20 frames\nHEAP\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::regex line(HEAP_COUNTED ? "heap at refresh (\\d+), (\\d+) frames presented: the program's (\\d+) bytes "
                                         "\\(peak (\\d+), budget 4194304\\), the stand-in's (\\d+) bytes \\(peak "
                                         "(\\d+)\\)\n"
                                       : "heap at refresh (\\d+), (\\d+) frames presented: not counted in this build\n");
    std::vector<std::smatch> found;
    // The iterator keeps a pointer to the regex and the matches keep iterators into r.out, so both
    // line and r have to outlive found. A temporary regex in this loop would dangle.
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back(*it);
    ASSERT_EQ(found.size(), 2u) << r.out;
    auto number = [](const std::smatch& m, int i) { return std::stoull(m[i]); };
    EXPECT_EQ(number(found[0], 1), 0u) << "before anything ran";
    EXPECT_EQ(number(found[0], 2), 0u) << "closed: nothing presented";
    // At 60 refreshes a second the combo's 100 ms take 6, and 6 + 20 = 26. The figure is exact
    // because the run goes by the virtual clock, not the machine's.
    EXPECT_EQ(number(found[1], 1), 26u) << "the combo's 100 ms, then 20 refreshes";
    EXPECT_GT(number(found[1], 2), 0u) << r.out;
    if (HEAP_COUNTED) {
        for (const std::smatch& m : found) {
            EXPECT_GE(number(m, 4), number(m, 3)) << m[0];
            EXPECT_GE(number(m, 6), number(m, 5)) << m[0];
            // Checked for both lines, unlike the program's own bytes, which are asked to be above
            // zero only in the second, once the overlay is open.
            EXPECT_GT(number(m, 5), 0u) << "the stand-in holds the console: " << m[0];
        }
        EXPECT_GT(number(found[1], 3), 0u) << "the open overlay holds its screens: " << found[1][0];
    }
}

TEST(Runner, WaitEndWaitsForTheProgramAtMostSoLong) {
    // B ends the program after its fade-out: the checks after the wait see it ended.
    {
        // B stays held across the wait, and the release comes only after the program has ended.
        // The two assertions then see the state it left: input is back with the home menu, and
        // fewer than 40 frames were presented, the first 20 refreshes of waiting included.
        ScenarioRun run;
        auto r = run.run(run.writeScript("s.txt", "combo\nwait 20 frames\nhold B\nwait end 10 s\nrelease B\n"
                                                   "assert input home permitted\nassert frames < 40\n"));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("the program ended with status 0"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("2 assertions passed"), std::string::npos) << r.out;
    }
    // Resident, the program does not end: the run fails once the time is up.
    {
        ScenarioRun run;
        auto r = run.run(run.writeScript("s.txt", "combo\nwait 20 frames\npress B\nwait end 2 s\nheap\n"),
                         {"--", "--resident"});
        EXPECT_EQ(r.status, 4) << r.out << r.err;
        EXPECT_NE(r.err.find("s.txt:4: the program did not end within 2 s"), std::string::npos) << r.err;
        // The 6 refreshes of the combo and 20 of waiting make 0.433 s; the press of B adds 0.1 s
        // and the wait its full 2 s, which gives 2.533 s. A wait cut short would show here as a
        // smaller total.
        EXPECT_NE(r.out.find("in 2.533 s on the virtual clock"), std::string::npos) << "the whole 2 s: " << r.out;
        EXPECT_EQ(r.out.find("heap at"), std::string::npos) << "the run ends at the failed step: " << r.out;
    }
}

TEST(Runner, CardAndProcessAssertions) {
    // This one object serves the whole test: the failing scripts further down run against the card
    // written here, so a change to these files changes what they find.
    ScenarioRun run;
    run.writeCard("atmosphere/contents/0100000000000F12/exefs.nsp");
    run.writeCard("atmosphere/contents/0100000000000F12/flags/boot2.flag");
    run.writeCard("atmosphere/contents/420000000000000B/exefs.nsp");
    // Boot2 started the flagged module; paths resolve ignoring case, as on the card.
    auto r = run.run(run.writeScript("s.txt",
                                     "assert exists /atmosphere/contents/0100000000000f12/FLAGS/boot2.flag\n"
                                     "assert exists /atmosphere/contents\n"
                                     "assert absent /atmosphere/contents/420000000000000B/flags/boot2.flag\n"
                                     "assert running 0100000000000F12\n"
                                     "assert stopped 420000000000000B\n"
                                     "assert running 0x0100000000001000   # the home menu\n"
                                     "assert input home permitted\n"
                                     "assert frames == 0\n"));
    // No step opens the overlay, so no frame is presented and the home menu keeps its input; the
    // last two assertions rest on that.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("8 assertions passed"), std::string::npos) << r.out;
    // The summary lists what runs at the end, as the window does.
    EXPECT_NE(r.out.find("scenario_overlay: programs running: 0x0100000000001000 (process 81), 0x0100000000000F12 "
                         "(process 82)\n"),
              std::string::npos)
        << r.out;

    // And each kind fails with what it expected and what it found.
    struct Case {
        // A script of one line, so each failure is reported at f.txt:1.
        const char* line;
        // What follows "assertion failed: ". Most entries name both the expected and the found
        // state; the one about the app has no process to look at, because no --app is given, and
        // still counts as a failed assertion.
        const char* message;
    };
    const Case failures[] = {
        {"assert absent /atmosphere/contents", "expected /atmosphere/contents to be absent, found a directory"},
        {"assert exists /atmosphere/contents/420000000000000B/flags/boot2.flag",
         "expected /atmosphere/contents/420000000000000B/flags/boot2.flag to exist, found nothing"},
        {"assert stopped 0100000000000F12", "expected program 0x0100000000000F12 to be stopped, found it running"},
        {"assert input home blocked", "expected input blocked for the home menu (process 81), found permitted"},
        {"assert input app permitted", "no game runs (--app ID starts one)"},
        {"assert frames >= 1", "expected frames presented >= 1, found 0"},
    };
    for (const Case& c : failures) {
        auto f = run.run(run.writeScript("f.txt", std::string(c.line) + "\n"));
        EXPECT_EQ(f.status, 4) << c.line;
        EXPECT_NE(f.err.find(std::string("f.txt:1: assertion failed: ") + c.message), std::string::npos)
            << c.line << "\n" << f.err;
    }
}

TEST(Runner, ScreenshotsWriteTheFramebufferAndTheScreen) {
    ScenarioRun run;
    // A plain red picture stands for the game behind the overlay.
    nxhost::Image red(64, 36);
    // Four bytes make a pixel. Only red and alpha are set, as a new Image starts out all zero,
    // which leaves green and blue at 0 for the check beside the panel.
    for (size_t i = 0; i < red.rgba.size(); i += 4) {
        red.rgba[i] = 255;
        red.rgba[i + 3] = 255;
    }
    std::string error;
    ASSERT_TRUE(nxhost::writePng(run.dir() / "red.png", red, &error)) << error;

    auto r = run.run(run.writeScript("s.txt",
                                     "screenshot before/closed.png   # nothing presented yet\n"
                                     "combo\n"
                                     "wait 20 frames\n"
                                     "screenshot open.png\n"),
                     {"--background", (run.dir() / "red.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // One screenshot step writes two files: the framebuffer under the given name, and the composed
    // screen with ".screen" put before the extension.
    EXPECT_NE(r.out.find("screenshot " + (run.out() / "open.png").string() + " and " +
                         (run.out() / "open.screen.png").string()),
              std::string::npos)
        << r.out;

    // Taken before the combo, so it has no frame to show, yet the file is written at full size.
    // Its folder "before" is not made by the test; the runner has to create it.
    const nxhost::Image closed = run.image("before/closed.png");
    EXPECT_EQ(closed, nxhost::Image(448, 720));  // transparent
    const nxhost::Image framebuffer = run.image("open.png");
    EXPECT_EQ(framebuffer.width, 448u);
    EXPECT_EQ(framebuffer.height, 720u);
    // Kept in a variable because the pixel pointer taken below points into its data. The 448 x 720
    // framebuffer covers 672 x 1080 here, 1.5 times its size, so x = 1200 lies well to the right
    // of the panel.
    const nxhost::Image screen = run.image("open.screen.png");
    ASSERT_EQ(screen.width, 1920u);
    ASSERT_EQ(screen.height, 1080u);
    // Beside the panel's 672 x 1080 layer the background shows, scaled to the screen.
    const u8* beside = screen.at(1200, 500);
    EXPECT_EQ(beside[0], 255);
    EXPECT_EQ(beside[1], 0);
    // Over the panel it is blended with the translucent frame.
    EXPECT_LT(screen.at(10, 600)[0], 255);
    // The same pixel with the overlay closed is full red, so the drop checked just above comes
    // from the panel and not from the scaling of the background.
    EXPECT_EQ(run.image("before/closed.screen.png").at(10, 600)[0], 255);
}

// A screenshot that cannot be written stops the run with a message that names the file, and the
// summary does not list it among those written; a picture written before it stays.
TEST(Runner, AScreenshotThatCannotBeWrittenFailsTheRun) {
    struct Case {
        const char* what;
        const char* name;
        // Puts the obstacle into the output directory before the overlay runs. It creates that
        // directory itself where needed, since neither a stream nor a symlink makes its parent.
        std::function<void(const fs::path& out)> prepare;
        // Differs from name in the last case: the script asks for half.png, whose framebuffer file
        // has nothing in its way, and the failure is that of half.screen.png.
        const char* file;  // the one named, relative to the out directory
        // Three of these are the system's own wording for the error, so they show that the cause
        // is passed on; "cannot make the directory" is the runner's.
        const char* says;
    } cases[] = {
        {"the file is a directory", "shot.png", [](const fs::path& out) { fs::create_directories(out / "shot.png"); },
         "shot.png", "Is a directory"},
        {"its directory is a file", "sub/shot.png",
         [](const fs::path& out) {
             fs::create_directories(out);
             // The stream is a temporary, closed at the end of the statement, so a plain file
             // named "sub" stands where the screenshot needs a directory.
             std::ofstream(out / "sub") << "a file";
         },
         "sub/shot.png", "cannot make the directory"},
        {"the device is full", "full.png",
         [](const fs::path& out) {
             fs::create_directories(out);
             // On Linux a write to /dev/full fails for lack of space, which gives the full-device
             // error without filling a disk.
             fs::create_symlink("/dev/full", out / "full.png");
         },
         "full.png", "No space left on device"},
        {"the screen's file alone", "half.png",
         [](const fs::path& out) { fs::create_directories(out / "half.screen.png"); }, "half.screen.png",
         "Is a directory"},
    };
    for (const Case& c : cases) {
        ScenarioRun run;
        // Has to come before the run, and on a run of its own: an obstacle left from one case
        // would otherwise meet the next.
        c.prepare(run.out());
        const fs::path script = run.writeScript(
            "s.txt", std::string("screenshot first.png\nscreenshot ") + c.name + "\nscreenshot never.png\n");
        auto r = run.run(script);
        EXPECT_EQ(r.status, 4) << c.what << "\n" << r.err;
        const std::string file = (run.out() / c.file).string();
        EXPECT_NE(r.err.find(script.string() + ":2: screenshot " + c.name + ": cannot"), std::string::npos)
            << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(file), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << "\n" << r.err;
        // Only the first is claimed, and the run stopped at the second.
        EXPECT_EQ(testsupport::linesWith(r.out, ": screenshot ").size(), 1u) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find("screenshot " + (run.out() / "first.png").string() + " and "), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("the script stopped at " + script.string() + ":2"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(run.out() / "never.png")) << c.what;
        // The step before the failing one keeps its result: its second file is there, and is a
        // regular file.
        EXPECT_TRUE(fs::is_regular_file(run.out() / "first.screen.png")) << c.what;
    }
}

TEST(Runner, OptionProblemsStopBeforeTheProgram) {
    ScenarioRun run;
    // The script is valid, so that status 2 can only come from the option under test and not from
    // the script.
    const fs::path script = run.writeScript("s.txt", "wait 1 frames\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--background", "/nonexistent.png"}, "--background /nonexistent.png"},
        {{"--clock", "fast"}, "option --clock: 'fast' is neither virtual nor real"},
    };
    for (const Case& c : cases) {
        auto r = run.run(script, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("initServices"), std::string::npos) << r.out;
    }
    // Calls runProcess directly because ScenarioRun::run adds --script by itself, and this case
    // needs the option to be absent.
    auto r = scenario::runProcess({SCENARIO_OVERLAY, "--headless"}, run.dir());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--headless needs --script FILE"), std::string::npos) << r.err;
}

}  // namespace
