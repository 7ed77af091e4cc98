// The host program's command line: its own options, and the program's arguments passing through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velkorhost/options.hpp"
#include "velkorhost/usage.hpp"

namespace {

using velkorhost::parseOptions;

// Builds what main would receive: the program's name comes first and is part of the count. The
// vector is taken by value, so the insertion does not alter the tables that the tests loop over.
// The last argument of parseOptions is left out, which means no added operations.
velkorhost::ParseResult parse(std::vector<const char*> args) {
    args.insert(args.begin(), "velkor");
    return parseOptions(int(args.size()), args.data());
}

// Values are given both as the next argument and after an equals sign. A repeated --running
// gathers its ids in the order given, and an id may come with or without 0x.
TEST(HostOptions, ConsoleOptions) {
    auto r = parse({"--sd", "/media/CARD", "--running", "0x0100000000C0FFEE", "--running=420000000000BEEF",
                    "--app", "0100ABCD12340000", "--lang", "ko", "--firmware", "15.0.1", "--module-limit", "3",
                    "--dir-order", "name", "--fail", "fsDirRead@3", "--trace", "--no-loader-version"});
    ASSERT_TRUE(r.options) << r.error;
    // A reference into r, so r must not be assigned anew while c is in use.
    const auto& c = r.options->console;
    EXPECT_FALSE(c.loaderPassesVersion);
    EXPECT_TRUE(nxhost::ConsoleConfig{}.loaderPassesVersion) << "the loader passes it by default";
    EXPECT_EQ(c.sdRoot, "/media/CARD");
    EXPECT_TRUE(r.options->sdGiven);
    EXPECT_EQ(c.running, (std::vector<u64>{0x0100000000C0FFEE, 0x420000000000BEEF}));
    EXPECT_EQ(c.application, 0x0100ABCD12340000u);
    EXPECT_EQ(c.language, "ko");
    // The macro packs the three numbers into one integer with the major number highest, so 15.0.1
    // becomes 0x0F0001 and versions compare as plain numbers.
    EXPECT_EQ(c.firmware, MAKEHOSVERSION(15, 0, 1));
    EXPECT_EQ(c.moduleLimit, 3u);
    EXPECT_EQ(c.dirOrder, nxhost::DirOrder::Name);
    // Asserted rather than expected, because the lines below read the first element. The rule
    // fsDirRead@3 is split into the operation and the occurrence 3.
    ASSERT_EQ(c.faults.size(), 1u);
    EXPECT_EQ(c.faults[0].op, "fsDirRead");
    EXPECT_EQ(c.faults[0].occurrence, 3u);
    EXPECT_TRUE(c.trace);
}

TEST(HostOptions, ProgramArgumentsPassThrough) {
    // The host takes --headless and --script with its value. What remains keeps its order:
    // --SKIPCOMBO, then plain, then what follows the two dashes, which are dropped themselves.
    // There --sd is an ordinary word and does not set sdGiven.
    auto r = parse({"--SKIPCOMBO", "--headless", "--script", "s.txt", "plain", "--", "--sd", "-x"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->programArgs, (std::vector<std::string>{"velkor", "--SKIPCOMBO", "plain", "--sd", "-x"}));
    EXPECT_TRUE(r.options->headless);
    EXPECT_FALSE(r.options->sdGiven) << "after -- an option is the program's";
}

TEST(HostOptions, HowFramesAreDrawnAndRecorded) {
    // The defaults without arguments. The parse result is a temporary that lives to the end of the
    // statement, long enough to read its options.
    EXPECT_EQ(parse({}).options->redraw, velkorhost::RedrawMode::Damage);
    EXPECT_TRUE(parse({}).options->frameDigests.empty());
    auto r = parse({"--redraw", "reference", "--frame-digests=frames.txt"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->redraw, velkorhost::RedrawMode::Reference);
    EXPECT_EQ(r.options->frameDigests, "frames.txt");
    EXPECT_EQ(parse({"--redraw=full"}).options->redraw, velkorhost::RedrawMode::Full);
}

TEST(HostOptions, ListingInsteadOfARun) {
    auto r = parse({"--sd", "CARD", "--list", "--json", "--running", "0x01"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_TRUE(r.options->list);
    EXPECT_TRUE(r.options->listJson);
    // Listing does not switch headless on. Giving both is refused, as the table in Errors shows.
    EXPECT_FALSE(r.options->headless);
    EXPECT_FALSE(parse({"--list"}).options->listJson);
}

TEST(HostOptions, Errors) {
    struct Case {
        std::vector<const char*> args;
        // A part of the expected message, so a row quotes only as much wording as it wants to pin.
        const char* error;
    };
    // Several rows sit just past a bound: 17 hexadecimal digits where 64 bits hold 16, 256 in a
    // version part that ends at 255, 1001 where the limit is 1000. The language rows mix
    // well-formed tags that match no console language, such as sv-SE, with malformed ones: an
    // empty subtag, one of 13 characters where BCP 47 allows 8, a stray sign. Thus ja-JP! is
    // refused although ja-JP is accepted further down.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--sd"}, "--sd needs"},
        {{"--running", "0x12345678901234567"}, "not a program id"},
        {{"--app", "zz"}, "not a program id"},
        {{"--firmware", "16"}, "not a version X.Y.Z of whole numbers from 0 to 255, such as 17.0.0"},
        {{"--firmware", "16.0.0.1"}, "not a version X.Y.Z"},
        {{"--firmware", "16.256.0"}, "'16.256.0' is not a version X.Y.Z of whole numbers from 0 to 255"},
        {{"--firmware", "-1.0.0"}, "not a version X.Y.Z"},
        {{"--module-limit", "-1"}, "option --module-limit: '-1' is not a whole number from 0 to 1000"},
        {{"--module-limit", "1001"}, "'1001' is not a whole number from 0 to 1000"},
        {{"--module-limit", "2.5"}, "'2.5' is not a whole number from 0 to 1000"},
        {{"--dir-order", "random"}, "neither host nor name"},
        {{"--fail", "@3"}, "operation name is missing"},
        {{"--scale", "0"}, "not a scale"},
        {{"--redraw", "partial"}, "not damage, full or reference"},
        {{"--frame-digests"}, "--frame-digests needs a file"},
        {{"--json"}, "--json goes with --list"},
        {{"--list", "--headless"}, "--list runs no overlay"},
        {{"--script", "s.txt", "--list"}, "--list runs no overlay"},
        {{"--lang", "sv-SE"}, "option --lang: 'sv-SE' names none of the console's languages: ja en-US fr"},
        {{"--lang", "C"}, "'C' names none of the console's languages: ja en-US fr de it es zh-CN ko nl pt ru "
                          "zh-TW en-GB fr-CA es-419 zh-Hans zh-Hant pt-BR"},
        {{"--lang", "en-"}, "'en-' names none"},
        {{"--lang", "-US"}, "'-US' names none"},
        {{"--lang", "en--US"}, "'en--US' names none"},
        {{"--lang", "jpn"}, "'jpn' names none"},
        {{"--lang", "j"}, "'j' names none"},
        {{"--lang", "en-toolongsubtag"}, "'en-toolongsubtag' names none"},
        {{"--lang", "ja-JP!"}, "'ja-JP!' names none"},
        {{"--lang="}, "--lang needs a language tag"},
        {{"--headless=no"}, "option --headless takes no value"},
        {{"--trace="}, "option --trace takes no value"},
        {{"--fail", "fsdirread@3"}, "unknown operation 'fsdirread' (names keep their case: fsDirRead)"},
        {{"--fail", "fsFrobnicate"}, "unknown operation 'fsFrobnicate'; the operations: framebufferBegin"},
    };
    for (const Case& c : cases) {
        auto r = parse(c.args);
        EXPECT_FALSE(r.options) << c.args[0];
        // The message is searched, not compared, and printed whole when the expected part is
        // missing.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

// A layer above adds names a rule may fail (the console binary's system calls), for its runs only.
TEST(HostOptions, FailRulesNamingAddedOperations) {
    // Each name comes with the result its failure gives when the rule names none.
    constexpr nxhost::AddedOperation Calls[] = {{"svcCreateThread", 0x10801}, {"svcMapSharedMemory", 0xD401}};
    const nxhost::AddedOperations added{"the system calls", Calls};
    // Like parse(), but with the table as fourth argument, which is what makes the added names
    // known to the parser.
    auto parseWith = [&](std::vector<const char*> args) {
        args.insert(args.begin(), "velkor");
        return parseOptions(int(args.size()), args.data(), &added);
    };
    // The same rule before and after --console-binary: whether the name is allowed can be decided
    // only once the whole command line has been read.
    for (const auto& args : {std::vector<const char*>{"--fail", "svcCreateThread@2", "--console-binary", "x.nro"},
                             std::vector<const char*>{"--console-binary", "x.nro", "--fail", "svcCreateThread@2"}}) {
        auto r = parseWith(args);
        ASSERT_TRUE(r.options) << r.error;
        ASSERT_EQ(r.options->console.faults.size(), 1u);
        EXPECT_EQ(r.options->console.faults[0].occurrence, 2u);
        EXPECT_EQ(r.options->console.faults[0].result, 0x10801u) << "the operation's own result";
    }
    // A result written in the rule wins over the operation's own, so 0x202 replaces 0xD401. A
    // built-in operation in the same run still falls back to InjectedFailure.
    auto r = parseWith({"--console-binary", "x.nro", "--fail", "svcMapSharedMemory=0x202", "--fail", "fsDirRead"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->console.faults[0].result, 0x202u);
    EXPECT_EQ(r.options->console.faults[1].result, nxhost::InjectedFailure);

    // The first rule that names one is the one the error quotes, wherever --console-binary is missing.
    r = parseWith({"--fail", "fsDirRead", "--fail", "svcMapSharedMemory@1+", "--fail", "svcCreateThread"});
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.error, "option --fail: 'svcMapSharedMemory@1+' names a system call: it applies only to "
                       "console-binary runs (--console-binary FILE)");
    // Without the table the names are unknown, as in a program that runs no console binary.
    EXPECT_NE(parse({"--console-binary", "x.nro", "--fail", "svcCreateThread"}).error.find("unknown operation"),
              std::string::npos);
}

TEST(HostOptions, AutoStartSwitchesOnTheCard) {
    using velkorhost::AutoStartCommand;
    // The option takes two values, the module and the state, and the module may contain a blank.
    // The --json flag is the one --list uses, hence listJson below.
    auto r = parse({"--sd", "CARD", "--auto-start", "Gyro Remapper", "off", "--json", "--dry-run"});
    ASSERT_TRUE(r.options) << r.error;
    // Refers into r, so its checks have to come before r is assigned the next result.
    const velkorhost::AutoStartOptions& one = r.options->autoStart;
    EXPECT_EQ(one.command, AutoStartCommand::One);
    EXPECT_EQ(one.module, "Gyro Remapper");
    EXPECT_FALSE(one.on);
    EXPECT_TRUE(one.dryRun);
    EXPECT_TRUE(r.options->listJson);
    // With an equals sign only the module is attached; the state still follows as the next
    // argument.
    EXPECT_TRUE(parse({"--auto-start=0x01", "on"}).options->autoStart.on);

    // Each --keep adds one entry. The text is stored as typed, whether it is an id or a part of a
    // name, so the parser does not look modules up.
    r = parse({"--auto-start-all", "off", "--save", "r.json", "--keep", "0x420000000007E51A", "--keep=Gyro"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->autoStart.command, AutoStartCommand::AllOff);
    EXPECT_EQ(r.options->autoStart.save, "r.json");
    EXPECT_EQ(r.options->autoStart.keep, (std::vector<std::string>{"0x420000000007E51A", "Gyro"}));
    r = parse({"--restore", "r.json", "--keep", "Gyro"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->autoStart.command, AutoStartCommand::Restore);
    EXPECT_EQ(r.options->autoStart.restore, "r.json");
    EXPECT_EQ(parse({}).options->autoStart.command, AutoStartCommand::None);

    // The rows cover missing or wrong values, options given without the command they belong to,
    // and commands that exclude each other. Where two commands clash, both rows name them in the
    // order in which they were given.
    const std::pair<std::vector<const char*>, const char*> refused[] = {
        {{"--auto-start", "Gyro"}, "option --auto-start needs a module (its program id or a part of its name) and on"},
        {{"--auto-start", "Gyro", "yes"}, "option --auto-start: 'yes' is neither on nor off"},
        {{"--auto-start-all", "on", "--save", "r.json"}, "option --auto-start-all: 'on': only off"},
        {{"--auto-start-all", "off"}, "option --auto-start-all off needs --save FILE"},
        {{"--save", "r.json"}, "option --save goes with --auto-start-all off"},
        {{"--keep", "Gyro"}, "option --keep goes with --auto-start-all or --restore"},
        {{"--auto-start", "Gyro", "on", "--keep", "x"}, "option --keep goes with"},
        {{"--dry-run"}, "option --dry-run goes with --auto-start, --auto-start-all or --restore"},
        {{"--list", "--auto-start", "Gyro", "on"}, "options --list and --auto-start go one at a time"},
        {{"--restore", "r.json", "--auto-start-all", "off", "--save", "s.json"},
         "options --restore and --auto-start-all go one at a time"},
        {{"--restore", "r.json", "--headless"}, "option --restore runs no overlay"},
        {{"--restore"}, "option --restore needs a file"},
        {{"--json"}, "option --json goes with --list, --auto-start, --auto-start-all or --restore"},
    };
    for (const auto& [args, error] : refused) {
        auto refusal = parse(args);
        EXPECT_FALSE(refusal.options) << args[0];
        EXPECT_NE(refusal.error.find(error), std::string::npos) << refusal.error;
    }
}

TEST(HostOptions, HeapLimitInBytesOrWithASuffix) {
    // The default is 4 * 1024 * 1024 = 4194304 bytes, the same number the first row below spells
    // out.
    EXPECT_EQ(parse({}).options->console.heapLimit, 4u * 1024 * 1024) << "4 MiB unless told otherwise";
    // The last row is the largest count of M that fits 64 bits: 2^64 / 2^20 = 17592186044416, so
    // one less still fits. K and M are powers of 1024 and may be in lower case.
    const std::pair<std::vector<const char*>, u64> taken[] = {
        {{"--heap-limit", "4194304"}, 4194304},
        {{"--heap-limit", "512K"}, 512 * 1024},
        {{"--heap-limit", "512k"}, 512 * 1024},
        {{"--heap-limit", "8M"}, 8 * 1024 * 1024},
        {{"--heap-limit=1m"}, 1024 * 1024},
        {{"--heap-limit", "1"}, 1},
        {{"--heap-limit", "17592186044415M"}, 17592186044415ull << 20},
    };
    for (const auto& [args, bytes] : taken) {
        auto r = parse(args);
        ASSERT_TRUE(r.options) << args.back() << ": " << r.error;
        EXPECT_EQ(r.options->console.heapLimit, bytes) << args.back();
    }
    // The two last rows are exactly 2^64, once in bytes and once in M, so the multiplication by
    // the suffix has to be checked as well as the digits. The C library's number parsing would
    // accept a sign or a leading blank, so those rows show that only digits may start the value.
    // An empty value after the equals sign counts as a malformed size, not as a missing one.
    const std::pair<std::vector<const char*>, const char*> refused[] = {
        {{"--heap-limit"}, "option --heap-limit needs a size in bytes"},
        {{"--heap-limit", "0"}, "option --heap-limit: '0' is 0 bytes: a budget must be at least 1"},
        {{"--heap-limit", "0K"}, "'0K' is 0 bytes"},
        {{"--heap-limit="}, "option --heap-limit: '' is not a size in bytes such as 4194304, 512K or 8M"},
        {{"--heap-limit", "M"}, "'M' is not a size in bytes"},
        {{"--heap-limit", "4MiB"}, "'4MiB' is not a size in bytes"},
        {{"--heap-limit", "2G"}, "'2G' is not a size in bytes"},
        {{"--heap-limit", "1.5M"}, "'1.5M' is not a size in bytes"},
        {{"--heap-limit", "-1"}, "'-1' is not a size in bytes"},
        {{"--heap-limit", "+1"}, "'+1' is not a size in bytes"},
        {{"--heap-limit", " 1"}, "' 1' is not a size in bytes"},
        {{"--heap-limit", "18446744073709551616"}, "option --heap-limit: '18446744073709551616' is too large"},
        {{"--heap-limit", "17592186044416M"}, "'17592186044416M' is too large"},
    };
    for (const auto& [args, error] : refused) {
        auto r = parse(args);
        EXPECT_FALSE(r.options) << args.back();
        EXPECT_NE(r.error.find(error), std::string::npos) << args.back() << ": " << r.error;
    }
}

// The console's tags in any case, stored as the console spells them.
TEST(HostOptions, LanguageTagsIgnoreCase) {
    // The result takes the console's spelling whatever the input's case: a script such as Hans
    // gets one capital, a region such as CN two.
    const std::pair<const char*, const char*> cases[] = {
        {"ja", "ja"}, {"EN-US", "en-US"}, {"zh-cn", "zh-CN"}, {"ZH-HANS", "zh-Hans"}, {"Es-419", "es-419"},
    };
    for (const auto& [given, stored] : cases) {
        auto r = parse({"--lang", given});
        ASSERT_TRUE(r.options) << given << ": " << r.error;
        EXPECT_EQ(r.options->console.language, stored) << given;
        // A difference in case alone brings no notice, unlike the translated tags of the next
        // test.
        EXPECT_TRUE(r.notices.empty()) << given;
    }
}

// A tag of BCP 47 or a locale name picks the console language it names, and says which.
TEST(HostOptions, LanguageTagsOfOtherStandards) {
    // Underscores count as hyphens, and a codeset after a dot or a modifier after an at sign is
    // dropped: ja_JP.UTF-8 gives ja. A script outweighs the region, so zh-HK leads to zh-Hant but
    // zh-Hans-HK to zh-Hans. Regions choose between variants: en-PR goes to en-US, en-AU to en-GB,
    // es-MX to es-419. Extensions, private parts and variants do not matter, as in
    // fr-CA-u-ca-gregory and de-CH-1901.
    const std::pair<const char*, const char*> cases[] = {
        {"ja-JP", "ja"},
        {"ja_JP.UTF-8", "ja"},
        {"ko-KR", "ko"},
        {"en", "en-US"},
        {"en-us-posix", "en-US"},
        {"en-PR", "en-US"},
        {"en-AU", "en-GB"},
        {"en-001", "en-GB"},
        {"EN_gb@euro", "en-GB"},
        {"zh", "zh-Hans"},
        {"zh-SG", "zh-Hans"},
        {"zh-Hans-CN", "zh-Hans"},
        {"zh-Hant-TW", "zh-Hant"},
        {"zh-HK", "zh-Hant"},
        {"zh_TW.Big5", "zh-Hant"},
        {"zh-Hans-HK", "zh-Hans"},
        {"es-ES", "es"},
        {"es-MX", "es-419"},
        {"es-US", "es-419"},
        {"fr-BE", "fr"},
        {"fr-CA-u-ca-gregory", "fr-CA"},
        {"pt-PT", "pt"},
        {"pt-BR-x-private", "pt-BR"},
        {"de-CH-1901", "de"},
        {"ru-Cyrl-RU", "ru"},
        {"it-IT", "it"},
        {"nl-BE", "nl"},
    };
    for (const auto& [given, stored] : cases) {
        auto r = parse({"--lang", given});
        ASSERT_TRUE(r.options) << given << ": " << r.error;
        EXPECT_EQ(r.options->console.language, stored) << given;
        // Exactly one notice, which quotes the tag as typed: "--lang ja-JP: the console's ja".
        EXPECT_EQ(r.notices, std::vector<std::string>{std::string("--lang ") + given + ": the console's " + stored})
            << given;
    }
}

TEST(HostOptions, Version) {
    EXPECT_FALSE(parse({}).options->version);
    EXPECT_TRUE(parse({"--version"}).options->version);
}

TEST(HostOptions, UsageNamesTheProgramItRuns) {
    // The name is passed in, so one usage text can serve different overlays.
    const std::string text = velkorhost::usage("scenario_overlay");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the usage line.
    EXPECT_EQ(text.rfind("Usage: scenario_overlay [OPTIONS] [-- PROGRAM ARGUMENTS]\n", 0), 0u) << text;
    EXPECT_NE(text.find("Runs the overlay scenario_overlay on a simulated console"), std::string::npos) << text;
    // The usage of another overlay must not mention Velkor, so the name may not be fixed anywhere
    // in the text.
    EXPECT_EQ(text.find("Velkor"), std::string::npos) << text;
}

}  // namespace
