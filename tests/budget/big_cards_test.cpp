// velkor on big cards under the default heap budget: it opens, draws and closes, and its heap's
// peak stays within the budget.
#include <gtest/gtest.h>

#include <orvo.hpp>

#include <algorithm>
#include <memory>
#include <string>

#include "budget_run.hpp"
#include "generated_card.hpp"

namespace {

using budget::CardRun;
using testsupport::GeneratedCard;

// Opened by the combo, drawn, closed by B.
constexpr const char* OpenAndClose = R"(wait 100 ms
combo
wait 20 frames
assert input home blocked
assert frames >= 15
press B
wait end 10 s
assert input home permitted
)";

TEST(BigCards, TwoThousandListedModules) {
    CardRun run;
    ASSERT_TRUE(testsupport::generateCard(run.card(), 2000));
    budget::expectClosedWithin(run.run(OpenAndClose), nxhost::heap::DefaultBudget, "2,000 modules");
    const testsupport::ProcessResult listing = run.list();
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(budget::listedIds(listing.out).size(), 2000u);
}

TEST(BigCards, TwentyThousandDirectoriesWithoutManifests) {
    CardRun run;
    ASSERT_TRUE(testsupport::generateCard(run.card(), 20000, GeneratedCard::Bare));
    budget::expectClosedWithin(run.run(OpenAndClose), nxhost::heap::DefaultBudget, "20,000 bare directories");
    const testsupport::ProcessResult listing = run.list();
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_TRUE(budget::listedIds(listing.out).empty());
}

/*
 * 1,000 modules with names of CJK ideographs, no glyph twice, scrolled end to end: DDOWN held to
 * the end of the list, then DUP back to its top. Held, a direction moves the focus at once, then
 * every fourth frame from the twentieth: the 999 moves take 4,012 frames, and 4,200 reach the end.
 * Held on at an end, the focus stays: pictures taken there before and after differ only in the
 * focused item's highlight, whose colour pulses. (Back at the top, the list stands a pixel above
 * where it opened: it lays its items out again only when its offset crosses a whole pixel, the
 * last time at an offset just under one, which the layout's truncation makes a whole pixel. So
 * the top is compared with itself, not with the opening.)
 */
constexpr const char* EndToEnd = R"(wait 100 ms
combo
wait 20 frames
hold DDOWN
wait 4200 frames
release DDOWN
wait 30 frames
screenshot end.png
hold DDOWN
wait 200 frames
release DDOWN
wait 30 frames
screenshot end-again.png
hold DUP
wait 4200 frames
release DUP
wait 30 frames
screenshot top.png
hold DUP
wait 200 frames
release DUP
wait 30 frames
screenshot top-again.png
press B
wait end 10 s
)";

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
    budget::expectClosedWithin(s_run->run(EndToEnd, {"--lang", language}), nxhost::heap::DefaultBudget,
                               "1,000 CJK names under " + language);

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
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
