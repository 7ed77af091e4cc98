/*
 * Runs the program as a child process against a card in a temporary directory, then turns its text
 * output and screenshots into values a test can check. A CardRun owns that directory, so the card,
 * the script and the pictures of successive runs share it. The free functions keep no state: they
 * work on the captured output of a run or on images already read back.
 */
#include "budget_run.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "golden.hpp"
#include "nxhost/heap.hpp"

namespace budget {

namespace fs = std::filesystem;

CardRun::CardRun() { fs::create_directories(card()); }

fs::path CardRun::write(const std::string& rel, const std::string& content) const {
    return m_dir.write("card/" + rel, content);
}

// The script lands beside the card directory, not in it, so the program doesn't find it among the
// card's files.
testsupport::ProcessResult CardRun::run(const std::string& script, const std::vector<std::string>& extra) const {
    return runScript(m_dir.write("run.script", script), extra);
}

testsupport::ProcessResult CardRun::runScript(const fs::path& file, const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {VELKOR_PROGRAM,  "--headless",  "--script", file.string(), "--sd",
                                     card().string(), "--dir-order", "name",     "--out",       out().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return testsupport::runProcess(args, m_dir.path());
}

testsupport::ProcessResult CardRun::list() const {
    return testsupport::runProcess({VELKOR_PROGRAM, "--sd", card().string(), "--dir-order", "name", "--list", "--json"},
                                   m_dir.path());
}

nxhost::Image CardRun::image(const std::string& name) const { return testsupport::readImage(out() / name); }

// Searches the whole output for the summary line and scales its KiB to bytes: "peak 2048 KiB"
// gives 2097152.
std::optional<u64> heapPeak(const std::string& out) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("the program's heap: peak (\\d+) KiB"))) return std::nullopt;
    return std::stoull(m[1]) * 1024;
}

void expectClosedWithin(const testsupport::ProcessResult& run, u64 bound, const std::string& what) {
    if (run.status != 0 || run.out.find("the program ended with status 0") == std::string::npos) {
        ADD_FAILURE() << what << ": status " << run.status << "\n" << run.out << run.err;
        return;
    }
    if (HEAP_COUNTED) {
        const std::optional<u64> peak = heapPeak(run.out);
        // A missing peak line is a failure here, not a skip; the assertion leaves only this
        // function, and the calling test goes on.
        ASSERT_TRUE(peak) << what << "\n" << run.out;
        // The smaller limit wins, so a caller can tighten the default budget but not raise it.
        EXPECT_LE(*peak, std::min(bound, nxhost::heap::DefaultBudget)) << what << ": the heap's peak";
        ::testing::Test::RecordProperty("heap_peak_kib", std::to_string(*peak / 1024));
    }
}

std::optional<std::pair<u32, u32>> differingRows(const nxhost::Image& a, const nxhost::Image& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    std::optional<std::pair<u32, u32>> rows;
    const size_t stride = size_t(a.width) * 4;
    // Pictures of unequal width skip the loop, as one stride couldn't address both; unequal
    // heights compare only the shared rows.
    for (u32 y = 0; y < std::min(a.height, b.height) && a.width == b.width; y++) {
        if (std::equal(a.rgba.begin() + long(y * stride), a.rgba.begin() + long((y + 1) * stride),
                       b.rgba.begin() + long(y * stride))) {
            continue;
        }
        // The first differing row sets both ends and later ones move only the second: differences
        // in rows 10 and 14 give {10, 14}, whatever lies between.
        if (!rows) rows = std::pair{y, y};
        rows->second = y;
    }
    return rows;
}

std::vector<std::string> listedIds(const std::string& json) {
    std::vector<std::string> ids;
    // With exceptions off, malformed text gives a discarded value, which is no object and so
    // yields an empty list.
    const nlohmann::json listing = nlohmann::json::parse(json, nullptr, false);
    if (!listing.is_object() || !listing.contains("modules")) return ids;
    for (const nlohmann::json& module : listing["modules"]) ids.push_back(module.value("program_id", ""));
    return ids;
}

}  // namespace budget
