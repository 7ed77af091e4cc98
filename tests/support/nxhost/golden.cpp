/*
 * Pictures are compared with PNG files kept under VELKOR_GOLDEN_DIR, in one folder per suite. In
 * update mode matchesGolden writes the golden and returns before comparing anything. Otherwise it
 * reads the golden, lets compareImages decide, and puts the returned difference into the failure
 * text. The two presented pictures come from the process-wide console, so they show whatever its
 * display holds at the time of the call.
 */
#include "golden.hpp"

#include <cstdlib>
#include <filesystem>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"

namespace testsupport {

namespace fs = std::filesystem;

fs::path goldenFile(const std::string& suite, const std::string& name) {
    return fs::path(VELKOR_GOLDEN_DIR) / suite / (name + ".png");
}

::testing::AssertionResult matchesGolden(const std::string& suite, const std::string& name,
                                         const nxhost::Image& actual) {
    const fs::path golden = goldenFile(suite, name);
    const fs::path actualFile = golden.parent_path() / (name + ".actual.png");
    std::string error;

    const char* update = std::getenv("VELKOR_UPDATE_GOLDENS");
    // Only the exact value "1" turns updating on; unset, empty or "true" still compares.
    if (update != nullptr && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        if (!nxhost::writePng(golden, actual, &error)) return ::testing::AssertionFailure() << error;
        // The error code keeps remove from throwing, and a missing file, the usual case, is no
        // failure.
        std::error_code ec;
        fs::remove(actualFile, ec);
        return ::testing::AssertionSuccess() << "wrote " << golden;
    }

    auto expected = nxhost::readPng(golden, &error);
    if (!expected) {
        // A new suite's first golden: its folder may not be there yet.
        std::error_code ec;
        fs::create_directories(golden.parent_path(), ec);
        nxhost::writePng(actualFile, actual, &error);
        return ::testing::AssertionFailure() << "no golden " << golden << " (" << error << "); the actual picture is "
                                             << actualFile << "; VELKOR_UPDATE_GOLDENS=1 writes the golden";
    }
    if (auto diff = nxhost::compareImages(*expected, actual)) {
        nxhost::writePng(actualFile, actual, &error);
        return ::testing::AssertionFailure() << suite << "/" << name << " differs from its golden: " << *diff
                                             << "; actual written to " << actualFile;
    }
    // A match also clears the picture left by an earlier failed run, so an .actual.png beside a
    // golden means the latest comparison failed.
    std::error_code ec;
    fs::remove(actualFile, ec);
    return ::testing::AssertionSuccess();
}

nxhost::Image readImage(const fs::path& file) {
    std::string error;
    auto image = nxhost::readPng(file, &error);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and this function must
    // return a picture.
    EXPECT_TRUE(image) << file << ": " << error;
    return image ? *image : nxhost::Image{};
}

nxhost::Image presentedFramebuffer() {
    auto frame = nxhost::Console::get().display().lastFrame();
    // Before the first present there is no frame, and the caller gets an empty picture instead of
    // a failure here.
    if (!frame) return {};
    auto image = nxhost::frameImage(*frame);
    return image ? *image : nxhost::Image{};
}

nxhost::Image presentedScreen() { return nxhost::screenImage(nxhost::Console::get().display()); }

}  // namespace testsupport
