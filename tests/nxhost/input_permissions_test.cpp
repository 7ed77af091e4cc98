// Input permissions per process, and the history of their changes that tests read.
#include <gtest/gtest.h>

#include <vector>

#include "nxhost/permissions.hpp"

namespace {

using nxhost::InputPermissions;
using Change = InputPermissions::Change;

TEST(InputPermissions, TheHistoryKeepsTheLatestChangesAndEveryProcessItsState) {
    InputPermissions p{nxhost::ConsoleConfig{}};
    EXPECT_TRUE(p.permitted(0x51)) << "everybody may until told not to";

    // One process set once at the start, then far more changes than the history holds.
    p.set(0x99, false);
    std::vector<Change> all = {{0x99, false}};
    for (size_t i = 0; i < 3 * InputPermissions::LogLength; i++) {
        const Change c{0x10 + i % 3, i % 2 == 0};
        p.set(c.aruid, c.permitted);
        all.push_back(c);
    }

    const std::vector<Change> log = p.log();
    ASSERT_EQ(log.size(), InputPermissions::LogLength);
    EXPECT_EQ(log, std::vector<Change>(all.end() - InputPermissions::LogLength, all.end())) << "the latest, in order";
    EXPECT_FALSE(p.permitted(0x99)) << "a change gone from the history still holds";
    for (u64 aruid = 0x10; aruid < 0x13; aruid++) {
        bool latest = true;
        for (const Change& c : all)
            if (c.aruid == aruid) latest = c.permitted;
        EXPECT_EQ(p.permitted(aruid), latest) << aruid;
    }

    p.clearLog();
    EXPECT_TRUE(p.log().empty());
    EXPECT_FALSE(p.permitted(0x99)) << "clearing the history keeps the state";
}

}  // namespace
