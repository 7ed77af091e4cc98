// pl:u on a simulated console: the stand-in's fonts in the shared-font memory, each after the
// console's header, in the order of priority for the language.
#include <gtest/gtest.h>
#include <switch.h>

#include <fstream>
#include <optional>
#include <string>

#include "call.hpp"
#include "guest.hpp"
#include "nxhost/console.hpp"
#include "nxhost/results.hpp"
#include "nxserve/font_memory.hpp"
#include "temp_dir.hpp"

namespace {

namespace fontmem = nxserve::fontmem;
using servetest::Answer;
using servetest::Ask;
using servetest::rawOf;

TEST(FontLayout, HeaderIsMagicAndMaskedSizeBigEndian) {
    struct Case {
        std::uint32_t size;
        std::array<std::uint8_t, 8> bytes;
    };
    // The first four bytes are the same for any size; the last four are the size XORed with a
    // mask, highest byte first. Size 0 shows the mask itself, 0x12345678 ^ 0x49621806 gives
    // 0x5B564E7E, and a size equal to the mask gives zeros.
    const Case cases[] = {
        {0, {0x36, 0xF8, 0x1A, 0x1E, 0x49, 0x62, 0x18, 0x06}},
        {0x12345678, {0x36, 0xF8, 0x1A, 0x1E, 0x5B, 0x56, 0x4E, 0x7E}},
        {0x49621806, {0x36, 0xF8, 0x1A, 0x1E, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(fontmem::header(c.size), c.bytes) << c.size;
}

TEST(FontLayout, PlaceRefusesWhatDoesNotFit) {
    std::vector<std::uint8_t> memory(32, 0xAA);
    const std::uint8_t font[] = {1, 2, 3, 4};
    struct Case {
        std::size_t at;
        std::optional<std::uint32_t> offset;
    };
    // A font of 4 bytes takes 12 with its header, and the offset returned is that of the font, 8
    // past the place asked for. At 20 it ends exactly at 32; at 21 it would need a byte more; 40
    // already starts past the end.
    for (const Case& c : {Case{0, 8}, Case{20, 28}, Case{21, std::nullopt}, Case{40, std::nullopt}}) {
        EXPECT_EQ(fontmem::place(memory, c.at, font), c.offset) << c.at;
    }
    // Read after the loop, so this also shows that the refused calls left the last font as it was.
    EXPECT_EQ(memory[28], 1);
    EXPECT_EQ(memory[31], 4);
    // The font ends at 13, and the next place is rounded up from there.
    EXPECT_EQ(fontmem::next(8, 5), 16u);
}

TEST(FontLayout, PriorityPutsTheLanguagesScriptFirst) {
    using V = std::vector<std::uint32_t>;
    // The numbers are the PlSharedFontType values. The types of the language's own script move to
    // the front and the others keep their ascending order, so Simplified Chinese brings both 1 and
    // 2 ahead of 0.
    const std::pair<const char*, V> cases[] = {
        {"en-US", {0, 1, 2, 3, 4, 5}},   {"ja", {0, 1, 2, 3, 4, 5}}, {"zh-Hans", {1, 2, 0, 3, 4, 5}},
        {"zh-CN", {1, 2, 0, 3, 4, 5}},   {"zh-Hant", {3, 0, 1, 2, 4, 5}}, {"ko", {4, 0, 1, 2, 3, 5}},
    };
    for (const auto& [language, order] : cases) EXPECT_EQ(fontmem::priority(language), order) << language;
    // A language code is the name's characters packed from the lowest byte up. Starting from zero
    // leaves the eighth byte as the end of this seven-letter name.
    std::uint64_t code = 0;
    std::memcpy(&code, "zh-Hant", 7);
    EXPECT_EQ(fontmem::languageOf(code), "zh-Hant");
}

/** Something that starts like a TrueType file, told apart by @p tag. */
std::string fakeFont(const std::string& tag) { return std::string("\x00\x01\x00\x00", 4) + "font-body-" + tag; }

/** pl:u opened on a console booted with a configuration. */
struct PlSession {
    explicit PlSession(const nxhost::ConsoleConfig& config) {
        // The console has to be running with its configuration before the service is opened on it.
        nxhost::Console::boot(config);
        smInitialize();
        Result rc = 0;
        pl = std::make_shared<nxserve::Session>(nxserve::openService("pl:u", rc));
        smExit();
        EXPECT_EQ(rc, 0u);
    }

    // Commands 0 to 3 take a font type as their only input: 0 requests the load, 1 gives the load
    // state, 2 the size and 3 the offset in the shared memory.
    Answer ask(std::uint32_t command, std::uint32_t type) {
        return servetest::send(server, *pl, guest, {.command = command, .raw = rawOf(type)});
    }

    std::shared_ptr<nxserve::SharedMemory> memory() {
        const Answer answer = servetest::send(server, *pl, guest, {.command = 4});
        EXPECT_EQ(answer.copies.size(), 1u);
        // EXPECT does not stop the function, so a missing handle must be caught before it is
        // indexed.
        return answer.copies.empty() ? nullptr : guest.held<nxserve::SharedMemory>(answer.copies[0]);
    }

    nxserve::Server server;
    servetest::Guest guest;
    std::shared_ptr<nxserve::Session> pl;
};

class SharedFontServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fonts are short made-up files, each with its own text, so a mix-up of types shows in
        // the bytes.
        nxhost::ConsoleConfig config;
        config.fonts.standard = dir.write("standard.ttf", fakeFont("standard"));
        // One face for Simplified and its extension, as the stand-in serves them by default.
        config.fonts.simplified = {dir.write("simplified.ttf", fakeFont("simplified"))};
        config.fonts.extSimplified = config.fonts.simplified;
        config.fonts.traditional = {dir.write("traditional.ttf", fakeFont("traditional"))};
        std::string huge = fakeFont("korean");
        huge.resize(fontmem::Size, 'k');  // with its header, more than the memory holds
        config.fonts.korean = {dir.write("korean.ttf", huge)};
        config.fonts.symbol = dir.write("symbol.ttf", fakeFont("symbol"));
        // Built only now because the constructor boots the console, and the configuration needs
        // the paths of the files written above.
        session.emplace(config);
    }

    Answer ask(std::uint32_t command, std::uint32_t type) { return session->ask(command, type); }
    std::shared_ptr<nxserve::SharedMemory> memory() { return session->memory(); }

    // Declared before the session and so destroyed after it: the font files are there for as long
    // as the console's session is.
    testsupport::TempDir dir;
    std::optional<PlSession> session;
};

TEST_F(SharedFontServiceTest, LoadedFontsLieAfterTheirHeaders) {
    auto shared = memory();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->size(), 0x1100000u);
    EXPECT_EQ(shared->permission(), nxserve::Permission::Read);
    // The Korean font is left out, since it is too large to be placed.
    const std::pair<std::uint32_t, std::string> fonts[] = {
        {PlSharedFontType_Standard, fakeFont("standard")},
        {PlSharedFontType_ChineseSimplified, fakeFont("simplified")},
        {PlSharedFontType_ExtChineseSimplified, fakeFont("simplified")},
        {PlSharedFontType_ChineseTraditional, fakeFont("traditional")},
        {PlSharedFontType_NintendoExt, fakeFont("symbol")},
    };
    for (const auto& [type, bytes] : fonts) {
        // The system loaded every font at boot: the program finds each loaded at its first question.
        EXPECT_EQ(ask(1, type).out<std::uint32_t>(), 1u) << type << ": not loaded before it was asked for";
        // Requesting a font that is already loaded succeeds and leaves it loaded.
        ASSERT_EQ(ask(0, type).result, 0u) << type;
        EXPECT_EQ(ask(1, type).out<std::uint32_t>(), 1u) << type;
        const auto size = ask(2, type).out<std::uint32_t>();
        const auto offset = ask(3, type).out<std::uint32_t>();
        // Size and range are asserted, because the comparisons below read the memory by them.
        ASSERT_EQ(size, bytes.size()) << type;
        ASSERT_LE(std::size_t(offset) + size, shared->size()) << type;
        const auto head = fontmem::header(size);
        // The offset points at the font itself, so its header is the 8 bytes just before.
        EXPECT_EQ(std::memcmp(shared->bytes().data() + offset - 8, head.data(), 8), 0) << type;
        // The length is given because a fake font begins with a zero byte, which would end a C
        // string at once.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(shared->bytes().data()) + offset, size), bytes) << type;
    }
    // One face's bytes serve both types that name it.
    EXPECT_EQ(ask(3, PlSharedFontType_ChineseSimplified).out<std::uint32_t>(),
              ask(3, PlSharedFontType_ExtChineseSimplified).out<std::uint32_t>());
}

TEST_F(SharedFontServiceTest, WhatCannotBeLoadedFails) {
    const Answer huge = ask(0, PlSharedFontType_KO);
    EXPECT_EQ(huge.result, PLATFORM_RESULT(NotFound));
    // The result alone says only that the font was not found; the reason is in the reply's error
    // text.
    EXPECT_NE(huge.reply.error.find("does not fit"), std::string::npos) << huge.reply.error;
    EXPECT_EQ(ask(1, PlSharedFontType_KO).out<std::uint32_t>(), 0u);
    // Types run from 0 to 5, so 6 is the first that does not exist, and each of the four commands
    // refuses it.
    for (std::uint32_t command : {0u, 1u, 2u, 3u}) EXPECT_EQ(ask(command, 6).result, PLATFORM_RESULT(BadInput)) << command;
}

TEST_F(SharedFontServiceTest, OrderOfPriorityListsTheLoadedFonts) {
    // Type 4, the Korean font, is skipped because its load fails.
    for (std::uint32_t type : {0u, 1u, 2u, 3u, 5u}) ASSERT_EQ(ask(0, type).result, 0u) << type;
    constexpr std::uint64_t Types = 0x20000, Offsets = 0x21000, Sizes = 0x22000;
    // Each list has room for all six types at four bytes each, though only five will be filled.
    for (std::uint64_t address : {Types, Offsets, Sizes}) session->guest.region(address, 6 * 4);
    std::uint64_t code = 0;
    std::memcpy(&code, "zh-Hans", 7);
    // The order of the receive buffers carries their meaning: types, then offsets, then sizes.
    const Answer answer = servetest::send(session->server, *session->pl, session->guest,
                                          {.command = 5, .raw = rawOf(code), .b = {{Types, 24}, {Offsets, 24}, {Sizes, 24}}});
    ASSERT_EQ(answer.result, 0u);
    EXPECT_EQ(answer.out<std::uint8_t>(0), 0u) << "the Korean font is not loaded";
    // The count follows the one-byte flag at the next multiple of four.
    ASSERT_EQ(answer.out<std::int32_t>(4), 5);
    // Five entries of four bytes are the 20 bytes read from each 24-byte region.
    std::array<std::uint32_t, 5> types{}, offsets{}, sizes{};
    session->guest.read(Types, std::span(reinterpret_cast<std::uint8_t*>(types.data()), 20));
    session->guest.read(Offsets, std::span(reinterpret_cast<std::uint8_t*>(offsets.data()), 20));
    session->guest.read(Sizes, std::span(reinterpret_cast<std::uint8_t*>(sizes.data()), 20));
    // The order for zh-Hans is 1, 2, 0, 3, 4, 5; the font that is not loaded is dropped and the
    // rest close up.
    EXPECT_EQ(types, (std::array<std::uint32_t, 5>{1, 2, 0, 3, 5}));
    for (std::size_t i = 0; i < 5; i++) {
        // The three lists run in parallel: entry i of each describes the same font, as the single
        // queries confirm.
        EXPECT_EQ(offsets[i], ask(3, types[i]).out<std::uint32_t>()) << types[i];
        EXPECT_EQ(sizes[i], ask(2, types[i]).out<std::uint32_t>()) << types[i];
    }
}

// The fonts the stand-in serves by default fit in the memory together, whatever the language,
// asked for in the renderer's order (the standard, the local, the symbol font, then the others):
// each after its header, the very bytes the stand-in serves the host's own build.
TEST(DefaultFontsInTheMemory, AllSixFitUnderEveryLanguage) {
    const std::pair<const char*, std::uint32_t> languages[] = {
        {"en-US", PlSharedFontType_Standard},
        {"zh-CN", PlSharedFontType_ChineseSimplified},
        {"zh-TW", PlSharedFontType_ChineseTraditional},
        {"ko", PlSharedFontType_KO},
    };
    for (const auto& [language, local] : languages) {
        SCOPED_TRACE(language);
        nxhost::ConsoleConfig config;
        config.language = language;
        // Each language gets a newly booted console, so its fonts are placed without regard to the
        // rounds before.
        PlSession session(config);
        const auto shared = session.memory();
        ASSERT_NE(shared, nullptr);
        // The local font comes up twice in this order, and for en-US it is the standard one again,
        // so repeated loads have to succeed too.
        for (std::uint32_t type : {std::uint32_t(PlSharedFontType_Standard), local, std::uint32_t(PlSharedFontType_NintendoExt),
                                   std::uint32_t(PlSharedFontType_ChineseSimplified),
                                   std::uint32_t(PlSharedFontType_ChineseTraditional), std::uint32_t(PlSharedFontType_KO),
                                   std::uint32_t(PlSharedFontType_ExtChineseSimplified)}) {
            const Answer load = session.ask(0, type);
            ASSERT_EQ(load.result, 0u) << type << ": " << load.reply.error;
        }
        // Compared only after all the loads, so a font overwritten by a later one would be
        // noticed.
        for (std::uint32_t type = 0; type < fontmem::FontTypes; type++) {
            PlFontData served{};
            // The library's own call gives the bytes to compare with, from the console booted for
            // this language.
            ASSERT_EQ(plGetSharedFontByType(&served, PlSharedFontType(type)), 0u) << type;
            const auto offset = session.ask(3, type).out<std::uint32_t>();
            ASSERT_EQ(session.ask(2, type).out<std::uint32_t>(), served.size) << type;
            // The sum is made in size_t, so that it cannot wrap at 32 bits.
            ASSERT_LE(std::size_t(offset) + served.size, shared->size()) << type;
            const auto head = fontmem::header(served.size);
            EXPECT_EQ(std::memcmp(shared->bytes().data() + offset - 8, head.data(), 8), 0) << type;
            EXPECT_EQ(std::memcmp(shared->bytes().data() + offset, served.address, served.size), 0) << type;
        }
    }
}

}  // namespace
