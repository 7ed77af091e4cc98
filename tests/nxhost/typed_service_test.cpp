// The display's and the fonts' services, opened under the name of the type first asked for and
// counted open to close.
#include <gtest/gtest.h>
#include <switch.h>

#include <functional>
#include <optional>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/fonts.hpp"

namespace {

// Puts the display's and the fonts' services through the same sequence of opens and closes, one
// table row for each. A row hides its service's own calls behind callables, so a single loop can
// drive both. After the opens and closes the loop compares the type the console reports with the
// service names it lists as open. Types are held as plain ints because the two services use
// unrelated enums.
struct Case {
    const char* what;
    std::function<Result(bool first)> init;  ///< asks for the first type, or another
    std::function<void()> exit;
    std::function<std::optional<int>()> type;
    int firstType;
    int otherType;
    const char* firstName;
    const char* otherName;
};

// An empty optional stays empty, so "not open" can't be confused with a type whose number is 0.
std::optional<int> asInt(auto type) { return type ? std::optional<int>(int(*type)) : std::nullopt; }

const Case Cases[] = {
    {"display", [](bool first) { return viInitialize(first ? ViServiceType_System : ViServiceType_Manager); }, viExit,
     [] { return asInt(nxhost::Console::get().display().serviceType()); }, ViServiceType_System, ViServiceType_Manager, "vi:s",
     "vi:m"},
    {"fonts", [](bool first) { return plInitialize(first ? PlServiceType_System : PlServiceType_User); }, plExit,
     [] { return asInt(nxhost::Console::get().fonts().serviceType()); }, PlServiceType_System, PlServiceType_User, "pl:s",
     "pl:u"},
};

TEST(TypedService, TheFirstTypeHoldsUntilTheLastClose) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        nxhost::Console::boot(nxhost::ConsoleConfig{});
        // Taken after the boot, so that it refers to this row's console.
        const nxhost::Services& services = nxhost::Console::get().services();

        EXPECT_NE(c.init(true), 0u) << "outside a service-manager session";
        EXPECT_EQ(c.type(), std::nullopt);

        smInitialize();
        ASSERT_EQ(c.init(true), 0u);
        ASSERT_EQ(c.init(false), 0u);
        // The session ends before the checks, so they show that the opened service outlasts it.
        smExit();
        EXPECT_EQ(c.type(), c.firstType) << "a second open counts on the first type";
        EXPECT_TRUE(services.isOpen(c.firstName));
        EXPECT_FALSE(services.isOpen(c.otherName));

        c.exit();
        EXPECT_EQ(c.type(), c.firstType) << "one user is left";
        EXPECT_TRUE(services.isOpen(c.firstName));

        c.exit();
        EXPECT_EQ(c.type(), std::nullopt);
        EXPECT_FALSE(services.isOpen(c.firstName));
        c.exit();  // one close too many changes nothing
        EXPECT_EQ(c.type(), std::nullopt);

        smInitialize();
        // One open must be enough here, despite the surplus close before it.
        ASSERT_EQ(c.init(false), 0u);
        smExit();
        EXPECT_EQ(c.type(), c.otherType) << "closed, the type is chosen afresh";
        EXPECT_TRUE(services.isOpen(c.otherName));
        c.exit();
    }
}

}  // namespace
