// Inputs made to exhaust the heap, each with the bound that holds it and how velkor ends: under
// the default budget it survives every one, opens, draws and closes.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "budget_run.hpp"
#include "manifest_text.hpp"

namespace {

namespace fs = std::filesystem;

using budget::CardRun;
using testsupport::manifest;
using testsupport::ProcessResult;

constexpr u64 KiB = 1024, MiB = 1024 * KiB;


/** A card with one ordinary module, for the settings file's rows. */
void ordinaryModule(const CardRun& run) {
    run.write("atmosphere/contents/0100000000AB0000/toolbox.json", manifest("0x0100000000AB0000", "Module 0"));
}

/** One member holding @p depth arrays nested in one another. */
std::string nestedArrays(size_t depth) { return ", \"deep\": " + std::string(depth, '[') + std::string(depth, ']'); }

constexpr const char* SettingsPath = "config/orvo/config.ini";

/** The default combo opens the overlay, and after @p frames (long enough for a marquee, say) B closes it. */
std::string defaultCombo(int frames = 20) {
    return "wait 100 ms\npress L+DDOWN+RS\nwait " + std::to_string(frames) +
           " frames\nassert input home blocked\nscreenshot open.png\npress B\nwait end 10 s\n"
           "assert input home permitted\n";
}
const std::string DefaultCombo = defaultCombo();

// The card's combo opens it, the default does not.
constexpr const char* CardsCombo = R"(wait 100 ms
press L+DDOWN+RS
wait 20 frames
assert input home permitted
press ZL+ZR+PLUS
wait 20 frames
assert input home blocked
press B
wait end 10 s
)";


struct Row {
    const char* input;
    /** What holds it, in words, and the heap's peak it must stay within (besides the budget). */
    const char* bound;
    u64 peak;
    int status;
    std::function<void(const CardRun&)> make;
    std::string script;
    /** What else must hold of the run; empty: nothing. */
    std::function<void(const CardRun&, const ProcessResult&)> check;
};

void saysTheSettingsFileIsSkipped(const CardRun&, const ProcessResult& r) {
    EXPECT_NE(r.err.find("/config/orvo/config.ini"), std::string::npos) << "the host says so on stderr: " << r.err;
}

/** The module listed, as --list (the overlay's scan, under the same budget) reports it. */
std::function<void(const CardRun&, const ProcessResult&)> listed(const char* programId) {
    return [programId](const CardRun& run, const ProcessResult&) {
        const ProcessResult listing = run.list();
        EXPECT_EQ(listing.status, 0) << listing.err;
        const std::vector<std::string> ids = budget::listedIds(listing.out);
        EXPECT_NE(std::find(ids.begin(), ids.end(), std::string("0x") + programId), ids.end())
            << listing.out.substr(0, 500);
    };
}

/** Two modules, the second named @p name. */
void alphaAnd(const CardRun& run, const std::string& name) {
    run.write("atmosphere/contents/0100000000AB0000/toolbox.json", manifest("0x0100000000AB0000", "Alpha"));
    run.write("atmosphere/contents/0100000000AB0001/toolbox.json", manifest("0x0100000000AB0001", name));
}

/**
 * The name "Bravo\n\n\nCharlie" stays on the line of its row: what it draws beyond "Bravo" lies
 * beside it, within half a row of where "Bravo" is drawn, however the line feeds are shown.
 * Drawn as line feeds, "Charlie" lands three lines down, in the row below.
 */
void staysOnItsLine(const CardRun& run, const ProcessResult&) {
    CardRun bravo, blank;
    alphaAnd(bravo, "Bravo");
    alphaAnd(blank, "");
    ASSERT_EQ(bravo.run(DefaultCombo).status, 0);
    ASSERT_EQ(blank.run(DefaultCombo).status, 0);
    const auto line = budget::differingRows(bravo.image("open.png"), blank.image("open.png"));
    const auto rest = budget::differingRows(run.image("open.png"), bravo.image("open.png"));
    ASSERT_TRUE(line && rest) << "both names are drawn";
    constexpr u32 Reach = orvo::style::ListItemDefaultHeight / 2;
    EXPECT_GE(rest->first + Reach, line->first) << "rows " << rest->first << " to " << rest->second;
    EXPECT_LE(rest->second, line->second + Reach) << "rows " << rest->first << " to " << rest->second
                                                  << ", \"Bravo\" in " << line->first << " to " << line->second;
}

const Row rows[] = {
    {"config.ini of 64 GiB, sparse", "the settings file is read up to its bound: the defaults", 1 * MiB, 0,
     [](const CardRun& run) {
         ordinaryModule(run);
         fs::resize_file(run.write(SettingsPath), u64(64) << 30);
     },
     DefaultCombo, saysTheSettingsFileIsSkipped},
    {"config.ini of 20 MB of '+' as its key_combo", "the settings file is read up to its bound: the defaults",
     1 * MiB, 0,
     [](const CardRun& run) {
         ordinaryModule(run);
         run.write(SettingsPath, "[orvo]\nkey_combo=" + std::string(20'000'000, '+'));
     },
     DefaultCombo, saysTheSettingsFileIsSkipped},
    {"config.ini of 10 MB of line feeds", "the settings file is read up to its bound: the defaults", 1 * MiB, 0,
     [](const CardRun& run) {
         ordinaryModule(run);
         run.write(SettingsPath, std::string(10'000'000, '\n'));
     },
     DefaultCombo, saysTheSettingsFileIsSkipped},
    {"config.ini with a byte-order mark before [orvo]", "the mark is skipped: the card's combo", 1 * MiB, 0,
     [](const CardRun& run) {
         ordinaryModule(run);
         run.write(SettingsPath, "\xEF\xBB\xBF[orvo]\nkey_combo=ZL+ZR+PLUS\n");
     },
     CardsCombo, {}},
    {"a 1,048,069-byte manifest of 524,000 nested arrays", "parsed within a small multiple of its size; listed",
     3 * MiB, 0,
     [](const CardRun& run) {
         const std::string text = R"({"tid":"0x0100000000AB0001","name":"Ok","requires_reboot":false,"a":)" +
                                  std::string(524'000, '[') + std::string(524'000, ']') + "}";
         EXPECT_EQ(text.size(), 1'048'069u);
         run.write("atmosphere/contents/0100000000AB0001/toolbox.json", text);
     },
     DefaultCombo, listed("0100000000AB0001")},
    {"a 200,083-byte manifest of 100,000 nested arrays", "parsed within a small multiple of its size; listed",
     1 * MiB, 0,
     [](const CardRun& run) {
         run.write("atmosphere/contents/0100000000AB0001/toolbox.json",
                   manifest("0x0100000000AB0001", "Nested", false, nestedArrays(100'000)));
     },
     DefaultCombo, listed("0100000000AB0001")},
    {"a module name of 1,000,000 bytes, focused", "the name is held; its text work bounded by what shows",
     nxhost::heap::DefaultBudget, 0,
     [](const CardRun& run) {
         std::string name;
         while (name.size() < 1'000'000) name += "Extended Controller Profile ";
         name.resize(1'000'000);
         run.write("atmosphere/contents/0100000000AB0001/toolbox.json", manifest("0x0100000000AB0001", name));
     },
     defaultCombo(120), listed("0100000000AB0001")},
    {"a module name holding \\n", "drawn on its row's one line", nxhost::heap::DefaultBudget, 0,
     [](const CardRun& run) { alphaAnd(run, "Bravo\\n\\n\\nCharlie"); }, DefaultCombo, staysOnItsLine},
};

TEST(AdversarialInputs, EachIsSurvivedWithinItsBound) {
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.input) + ": " + row.bound);
        CardRun run;
        row.make(run);
        const ProcessResult r = run.run(row.script);
        if (row.status == 0) {
            budget::expectClosedWithin(r, row.peak, row.input);
        } else {
            EXPECT_EQ(r.status, row.status) << r.out << r.err;
        }
        if (row.check) row.check(run, r);
    }
}

}  // namespace
