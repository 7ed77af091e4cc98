/*
 * The same program is run in the modes reference, full and damage, and the first two runs are held
 * against the third. Each run starts from a saved copy of the card and writes its frame digests to
 * a file of its own in the working directory. readFrames turns those files into comparable
 * strings. Differences are reported as non-fatal test failures, so the last result is returned in
 * any case.
 */
#include "redraws.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "temp_dir.hpp"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

/** A digest file's lines: the present count and digest of each frame, and how it was drawn. */
struct Frames {
    std::vector<std::string> frames;  ///< "SERIAL DIGEST"
    size_t partial = 0;
};

// Reads records of three words: "7 ab12 partial" is kept as "7 ab12" and adds one to partial. How
// a frame was drawn stays out of the string because it differs between modes by design. A missing
// file reads as empty text and gives no frames.
Frames readFrames(const fs::path& file) {
    Frames f;
    std::istringstream in(readHostFile(file));
    for (std::string serial, digest, how; in >> serial >> digest >> how;) {
        f.frames.push_back(serial + " " + digest);
        if (how == "partial") f.partial++;
    }
    return f;
}

/** @p out without the heap line: the frames' records are heap of their own, so it differs between ways of drawing. */
std::string withoutHeapLine(const std::string& out) {
    std::istringstream in(out);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.find("the program's heap:") == std::string::npos) kept += line + "\n";
    }
    return kept;
}

void replaceTree(const fs::path& from, const fs::path& to) {
    // Copying alone would merge the trees, and files that a run added to the card would survive
    // into the next one.
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

}  // namespace

ProcessResult runEveryRedraw(const std::vector<std::string>& args, const fs::path& card, const fs::path& cwd) {
    const fs::path cardBefore = cwd / "card-before-the-runs";
    replaceTree(card, cardBefore);

    struct Run {
        const char* mode;
        ProcessResult result;
        Frames frames;
    };
    Run runs[] = {{"reference", {}, {}}, {"full", {}, {}}, {"damage", {}, {}}};
    for (Run& run : runs) {
        replaceTree(cardBefore, card);
        const fs::path digests = cwd / (std::string("frames-") + run.mode + ".txt");
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--redraw", run.mode, "--frame-digests", digests.string()});
        // The digest file is complete only once the program has ended, so it is read after
        // runProcess returns.
        run.result = runProcess(a, cwd);
        run.frames = readFrames(digests);
    }
    fs::remove_all(cardBefore);

    const Run& last = runs[2];
    // If the damage run never drew in part, it drew like the others and equal frames would say
    // nothing about partial drawing.
    EXPECT_GT(last.frames.partial, 0u) << "no frame was drawn in part: the comparison proves nothing";
    for (const Run& run : {runs[0], runs[1]}) {
        EXPECT_EQ(run.result.status, last.result.status) << run.mode << ":\n" << run.result.err;
        EXPECT_EQ(withoutHeapLine(run.result.out), withoutHeapLine(last.result.out)) << run.mode;
        EXPECT_EQ(run.frames.frames.size(), last.frames.frames.size()) << run.mode;
        // Unequal counts are already reported above, so only the common part is walked, and only
        // the first difference is named, counted from 1.
        for (size_t i = 0; i < std::min(run.frames.frames.size(), last.frames.frames.size()); i++) {
            if (run.frames.frames[i] == last.frames.frames[i]) continue;
            ADD_FAILURE() << "frame " << i + 1 << " drawn by " << run.mode << " (" << run.frames.frames[i]
                          << ") is not the one drawn where it changed (" << last.frames.frames[i] << ")";
            break;
        }
    }
    return last.result;
}

}  // namespace testsupport
