// velkor in a real window on a virtual X server, driven by synthetic keys
// and mouse clicks, and the headless golden of the state it reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "child_process.hpp"
#include "golden.hpp"
#include "nxhost/screenshot.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "x_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::linesWith;
using testsupport::readImage;
using windowtest::XServer;

/** The window at half the screen's size: 960 x 540. */
constexpr double Scale = 0.5;
constexpr const char* FlagScreenRecorder = "atmosphere/contents/0100000000BADA55/flags/boot2.flag";
constexpr const char* FlagNightlight = "atmosphere/contents/0100000000C0FFEE/flags/boot2.flag";

/** The window point where framebuffer pixel (x, y) shows: the panel is 1.5 times the buffer. */
std::string windowCoordinate(int framebufferCoordinate) {
    return std::to_string(int(framebufferCoordinate * 1.5 * Scale));
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

/**
 * The mean difference per channel between @p window (the screen at half size)
 * and @p screen, over the window rectangle (x, y, w, h): each window pixel
 * against the average of the 2 x 2 screen pixels it stands for.
 */
double meanDifference(const nxhost::Image& window, const nxhost::Image& screen, u32 x0, u32 y0, u32 w, u32 h) {
    double sum = 0;
    for (u32 y = y0; y < y0 + h; y++) {
        for (u32 x = x0; x < x0 + w; x++) {
            for (int c = 0; c < 3; c++) {
                const double s = (screen.at(2 * x, 2 * y)[c] + screen.at(2 * x + 1, 2 * y)[c] +
                                  screen.at(2 * x, 2 * y + 1)[c] + screen.at(2 * x + 1, 2 * y + 1)[c]) /
                                 4.0;
                sum += std::abs(window.at(x, y)[c] - s);
            }
        }
    }
    return sum / (3.0 * w * h);
}

double meanBrightness(const nxhost::Image& image, u32 x0, u32 y0, u32 w, u32 h) {
    double sum = 0;
    for (u32 y = y0; y < y0 + h; y++) {
        for (u32 x = x0; x < x0 + w; x++) sum += (image.at(x, y)[0] + image.at(x, y)[1] + image.at(x, y)[2]) / 3.0;
    }
    return sum / (double(w) * h);
}

/** A fresh copy of the demo card and a directory for screenshots, both in a temporary directory. */
class DemoCard {
public:
    DemoCard() { fs::copy(WINDOW_DEMO_CARD, card(), fs::copy_options::recursive); }
    fs::path dir() const { return m_dir.path(); }
    fs::path card() const { return dir() / "card"; }
    fs::path out() const { return dir() / "out"; }
    bool has(const char* rel) const { return fs::exists(card() / rel); }
    std::vector<std::string> velkor(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {WINDOW_PROGRAM,        "--sd",  card().string(),
                                         "--dir-order",         "name",  "--scale",
                                         std::to_string(Scale), "--out", out().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

private:
    testsupport::TempDir m_dir;
};

/** The golden of the state the window test reaches, from the headless runner. */
constexpr const char* TappedGolden = "tapped";

TEST(WindowHeadless, TheWindowTestsStateHasAGolden) {
    DemoCard demo;
    auto r = testsupport::runProcess({WINDOW_PROGRAM, "--headless", "--sd", demo.card().string(), "--dir-order", "name",
                                      "--out", demo.out().string(), "--script",
                                      (fs::path(WINDOW_SCRIPTS) / "tapped.txt").string()},
                                     demo.dir());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(testsupport::matchesGolden("window", TappedGolden, readImage(demo.out() / "tapped.png")));
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.running()) GTEST_SKIP() << "no virtual X server for the window tests: " << x.error();
    }

    /** Starts velkor on the card and waits for its window; false when none appears. */
    bool start(const std::vector<std::string>& extra = {}) {
        velkor = std::make_unique<ChildProcess>(demo.velkor(extra), demo.dir(), x.environment());
        return velkor->started() && focusWindow();
    }

    /**
     * Finds velkor's window and gives it the focus: the keys go to it. Input before the program's
     * first sample waits for it. SDL makes and drops windows as it starts, so one found may be gone
     * before it takes the focus: then the search goes on.
     */
    bool focusWindow() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto id = x.findWindow("^velkor", 30s);
            if (!id) return false;
            window = *id;
            if (x.xdotool({"windowfocus", "--sync", window})) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    bool key(const std::string& name) { return x.xdotool({"key", "--delay", "0", name}); }

    std::optional<nxhost::Image> capture() {
        std::string error;
        auto image = x.capture(window, &error);
        EXPECT_TRUE(image) << error;
        return image;
    }

    /** The panel is on the screen: its dark background covers the bright neutral picture at its left edge. */
    bool panelShows() {
        auto image = capture();
        return image && image->width == 960 && meanBrightness(*image, 2, 30, 8, 30) < 20;
    }

    /**
     * Whether the main screen's @p row-th module (1 for the first) has the focus: a focused row's
     * background is black, the others show the panel's translucent dark grey. Measured left of the
     * text, where only the background is.
     */
    bool focusOnRow(int row) {
        auto image = capture();
        if (!image) return false;
        auto band = [&](int r) {
            const u32 top = u32((190 + 70 * (r - 1) + 10) * 1.5 * Scale);
            return meanBrightness(*image, u32(38 * 1.5 * Scale), top, u32(12 * 1.5 * Scale), u32(50 * 1.5 * Scale));
        };
        const int other = row == 1 ? 2 : 1;
        return band(row) + 5 < band(other);  // black against about 10
    }

    /** Waits for the program to end; its status, or nothing when it is still running. */
    std::optional<int> ended(std::chrono::seconds timeout = 40s) {
        auto status = velkor->wait(timeout);
        if (!status) ADD_FAILURE() << "velkor still runs; it printed:\n" << velkor->out() << velkor->err();
        testsupport::expectNoSanitizerReport("velkor", velkor->err());
        return status;
    }

    /** The n-th screenshot velkor reported (1 for the first), waiting for it. */
    std::optional<fs::path> screenshot(size_t n) {
        std::vector<std::string> lines;
        const bool written = eventually(
            [&] {
                lines = linesWith(velkor->out(), ": screenshot ");
                return lines.size() >= n;
            },
            20s);
        if (!written) return std::nullopt;
        const std::string& line = lines[n - 1];
        const size_t from = line.find(": screenshot ") + 13;
        return fs::path(line.substr(from, line.find(" and ", from) - from));
    }

    testsupport::TempDir scratch;
    XServer x{scratch.path()};
    DemoCard demo;
    std::unique_ptr<ChildProcess> velkor;
    std::string window;
};

TEST_F(WindowTest, KeysAndMouseDriveTheOverlayAndItsFramebufferMatchesHeadless) {
    ASSERT_TRUE(start()) << "no window appeared:\n" << (velkor ? velkor->err() : "");
    ASSERT_FALSE(demo.has(FlagScreenRecorder));
    ASSERT_FALSE(demo.has(FlagNightlight));

    /* Space fires the key combo: the overlay opens. */
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(eventually([&] { return panelShows(); }, 15s)) << "the panel did not show";

    /* Down to Screen Recorder Helper, A starts it and sets its auto-start. */
    ASSERT_TRUE(eventually([&] { return focusOnRow(1); }, 15s)) << "the first module has no focus";
    ASSERT_TRUE(key("Down"));
    // A before the move is drawn could reach the first module: both may land in one frame's input.
    ASSERT_TRUE(eventually([&] { return focusOnRow(2); }, 15s)) << "Down did not move the focus";
    // The wheel's notches (X's buttons 4 and 5) step the focus as the d-pad does.
    ASSERT_TRUE(x.xdotool({"click", "4"}));
    ASSERT_TRUE(eventually([&] { return focusOnRow(1); }, 15s)) << "the wheel did not move the focus up";
    ASSERT_TRUE(x.xdotool({"click", "5"}));
    ASSERT_TRUE(eventually([&] { return focusOnRow(2); }, 15s)) << "the wheel did not move the focus down";
    ASSERT_TRUE(key("a"));
    EXPECT_TRUE(eventually([&] { return demo.has(FlagScreenRecorder); }, 15s)) << "A did not start the module";

    /* A click on Nightlight Color Filter, framebuffer (200, 368), taps it. */
    ASSERT_TRUE(x.xdotool({"mousemove", "--window", window, windowCoordinate(200), windowCoordinate(368)}));
    ASSERT_TRUE(x.xdotool({"click", "1"}));
    EXPECT_TRUE(eventually([&] { return demo.has(FlagNightlight); }, 15s)) << "the tap did not start the module";

    /*
     * Nothing has the focus after a tap, so once the state is read again
     * and the click's animation is over, the frame stays as it is: the one
     * the headless runner draws for the same moves.
     */
    const fs::path golden = testsupport::goldenFile("window", TappedGolden);
    const nxhost::Image goldenImage = readImage(golden);
    std::string difference = "no screenshot";
    fs::path shotFile;
    size_t shots = 0;
    const bool settled = eventually(
        [&] {
            if (!key("F12")) return false;
            auto file = screenshot(shots + 1);
            if (!file) return false;
            shots = linesWith(velkor->out(), ": screenshot ").size();
            file = screenshot(shots);  // the latest
            shotFile = *file;
            auto diff = nxhost::compareImages(goldenImage, readImage(shotFile));
            difference = diff ? *diff : "";
            return !diff;
        },
        60s);
    ASSERT_FALSE(shotFile.empty()) << "F12 wrote no screenshot:\n" << velkor->out() << velkor->err();
    EXPECT_TRUE(settled) << "the window's framebuffer differs from the golden " << golden << ": " << difference;

    /* The X server's picture of the window: the panel at the left edge, over the game's picture. */
    auto image = capture();
    ASSERT_TRUE(image);
    std::string error;
    const fs::path saved = fs::path(WINDOW_ARTIFACTS) / "window_capture.png";
    nxhost::writePng(saved, *image, &error);
    ASSERT_EQ(image->width, 960u);
    ASSERT_EQ(image->height, 540u);
    const nxhost::Image screen = readImage(shotFile.replace_extension(".screen.png"));
    EXPECT_LT(meanDifference(*image, screen, 0, 0, 336, 540), 6) << "the panel, in " << saved;
    EXPECT_LT(meanDifference(*image, screen, 336, 60, 624, 380), 6) << "beside the panel, in " << saved;
    const nxhost::Image neutral = nxhost::defaultBackground();
    EXPECT_LT(meanBrightness(*image, 0, 0, 8, 540) + 20, meanBrightness(neutral, 0, 0, 16, 1080))
        << "the panel is not darker than the picture under it, in " << saved;

    /* B on the main screen ends the program: the window closes and the process ends. */
    ASSERT_TRUE(key("b"));
    auto status = ended();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << velkor->err();
    EXPECT_FALSE(linesWith(velkor->out(), "the program ended with status 0").empty()) << velkor->out();
    auto running = linesWith(velkor->out(), "programs running: ");
    ASSERT_EQ(running.size(), 1u) << velkor->out();
    EXPECT_NE(running[0].find("0x0100000000BADA55"), std::string::npos) << running[0];
    EXPECT_NE(running[0].find("0x0100000000C0FFEE"), std::string::npos) << running[0];
    EXPECT_NE(running[0].find("0x0100000000001000"), std::string::npos) << running[0];  // the home menu
    EXPECT_TRUE(demo.has(FlagScreenRecorder));
    EXPECT_TRUE(demo.has(FlagNightlight));
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgramThroughItsOwnExit) {
    // Closed, the overlay is opened first; open, B goes back at once. Esc and Ctrl+Q do as closing does.
    const std::pair<const char*, bool> ways[] = {{"close", false}, {"close", true}, {"Escape", true}, {"ctrl+q", false}};
    for (const auto& [way, openFirst] : ways) {
        SCOPED_TRACE(std::string(way) + (openFirst ? ", overlay open" : ", overlay closed"));
        DemoCard card;
        velkor = std::make_unique<ChildProcess>(card.velkor(), card.dir(), x.environment());
        ASSERT_TRUE(focusWindow()) << velkor->err();
        const std::string before = testsupport::snapshotTree(card.card());
        if (openFirst) {
            ASSERT_TRUE(key("space"));
            ASSERT_TRUE(eventually([&] { return panelShows(); }, 15s));
        }

        ASSERT_TRUE(std::string(way) == "close" ? x.requestClose(window) : key(way));
        auto status = ended();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << velkor->err();
        EXPECT_FALSE(linesWith(velkor->out(), "the program ended with status 0").empty()) << velkor->out();
        EXPECT_EQ(velkor->err().find("ending the process"), std::string::npos) << velkor->err();
        EXPECT_EQ(testsupport::snapshotTree(card.card()), before);
    }
}

TEST_F(WindowTest, AnUnreadableBackgroundIsNamedAndTheNeutralPictureShows) {
    ASSERT_TRUE(start({"--background", (demo.dir() / "missing.png").string()})) << velkor->err();
    const auto lines = linesWith(velkor->err(), "missing.png");
    ASSERT_EQ(lines.size(), 1u) << velkor->err();
    EXPECT_NE(lines[0].find("neutral picture"), std::string::npos) << lines[0];

    // Waits for the first picture drawn; a loaded machine may take its time.
    const nxhost::Image neutral = nxhost::defaultBackground();
    double difference = 0;
    EXPECT_TRUE(eventually(
        [&] {
            auto image = capture();
            difference = image ? meanDifference(*image, neutral, 0, 60, 900, 380) : 255;
            return difference < 6;
        },
        15s))
        << "mean difference " << difference;

    ASSERT_TRUE(x.requestClose(window));
    auto status = ended();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << velkor->err();
}

TEST(WindowNoDisplay, SaysSoInOneLineAndPointsToHeadless) {
    const ChildProcess::Environment cases[] = {
        {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}},
        {{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}},
    };
    for (const auto& env : cases) {
        DemoCard demo;
        ChildProcess velkor(demo.velkor(), demo.dir(), env);
        auto status = velkor.wait(60s);
        ASSERT_TRUE(status) << "velkor waits for a display that is not there";
        EXPECT_EQ(*status, 2);
        const std::string err = velkor.err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("no display"), std::string::npos) << err;
        EXPECT_NE(err.find("--headless"), std::string::npos) << err;
        EXPECT_EQ(velkor.out(), "");
    }
}

}  // namespace
