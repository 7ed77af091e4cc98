// velkor on big cards under the default heap budget: it opens, draws and closes, and its heap's
// peak stays within the budget.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "budget_run.hpp"
#include "generated_card.hpp"

namespace {

using budget::CardRun;
using testsupport::GeneratedCard;

/** A script of tests/budget/scripts/. */
std::filesystem::path script(const char* name) {
    return std::filesystem::path(VELKOR_SOURCE_DIR) / "tests/budget/scripts" / name;
}

TEST(BigCards, TwoThousandListedModules) {
    CardRun run;
    ASSERT_TRUE(testsupport::generateCard(run.card(), 2000));
    budget::expectClosedWithin(run.runScript(script("open_close.script")), nxhost::heap::DefaultBudget,
                               "2,000 modules");
    const testsupport::ProcessResult listing = run.list();
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(budget::listedIds(listing.out).size(), 2000u);
}

TEST(BigCards, TwentyThousandDirectoriesWithoutManifests) {
    CardRun run;
    ASSERT_TRUE(testsupport::generateCard(run.card(), 20000, GeneratedCard::Bare));
    budget::expectClosedWithin(run.runScript(script("open_close.script")), nxhost::heap::DefaultBudget,
                               "20,000 bare directories");
    const testsupport::ProcessResult listing = run.list();
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_TRUE(budget::listedIds(listing.out).empty());
}

// 1,000 modules with names of CJK ideographs, no glyph twice, scrolled end to end: the script
// says how far and what its pictures show.
class CjkNamesScrolled : public ::testing::TestWithParam<const char*> {
protected:
    // One card for every language.
    static void SetUpTestSuite() {
        s_run = std::make_unique<CardRun>();
        ASSERT_TRUE(testsupport::generateCard(s_run->card(), 1000, GeneratedCard::CjkModules));
    }
    static void TearDownTestSuite() { s_run.reset(); }

    static std::unique_ptr<CardRun> s_run;
};

std::unique_ptr<CardRun> CjkNamesScrolled::s_run;

TEST_P(CjkNamesScrolled, EndToEnd) {
    const std::string language = GetParam();
    budget::expectClosedWithin(s_run->runScript(script("end_to_end.script"), {"--lang", language}),
                               nxhost::heap::DefaultBudget, "1,000 CJK names under " + language);

    // The highlight's band: the item with its border above and below.
    constexpr u32 Band = orvo::style::ListItemDefaultHeight + 8;
    const auto top = budget::differingRows(s_run->image("top.png"), s_run->image("top-again.png"));
    const auto end = budget::differingRows(s_run->image("end.png"), s_run->image("end-again.png"));
    ASSERT_TRUE(top && end) << "the highlight pulses, so the pictures differ in it";
    EXPECT_LT(top->second - top->first, Band) << "back at the top: rows " << top->first << " to " << top->second;
    EXPECT_LT(end->second - end->first, Band) << "at the end: rows " << end->first << " to " << end->second;
    EXPECT_GT(end->first, top->second) << "the end's focused item is below the top's";
}

INSTANTIATE_TEST_SUITE_P(Languages, CjkNamesScrolled, ::testing::Values("ja", "zh-CN", "zh-TW", "ko"),
                         [](const auto& paramInfo) {
                             std::string name = paramInfo.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
