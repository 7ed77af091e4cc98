// Instruction counts of a list item's text work, for callgrind (tools/instructions
// list_item_instructions runs it): a 100-character name beside one of about a megabyte, in Latin
// and in ideographs. Each case collects only while its frames run and dumps its counts as
// "NAME/FRAMES": the layout after a new value with its frame, a frame of the row unfocused, and a
// frame of the focused row with its marquee running (a whole cycle of it is several thousand).
#include <valgrind/callgrind.h>

#include <string>

#include "list_item_rows.hpp"

namespace {

template <class F>
void count(const std::string& dump, F&& frames) {
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    frames();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
}

}  // namespace

int main() {
    for (bool ideographs : {false, true}) {
        for (bool megabyte : {false, true}) {
            const std::string what = std::string(megabyte ? "1 MB" : "100 characters") +
                                     (ideographs ? " of ideographs" : " of Latin");
            const size_t characters = megabyte ? bench::megabyteOf(ideographs) : 100;
            bench::Row row(bench::nameOf(characters, ideographs));
            testsupport::FrameScope scope;
            row.frame();
            count("layout, " + what + "/100", [&] {
                for (int i = 0; i < 100; i++) row.layoutFrame();
            });
            count("frame, " + what + "/100", [&] {
                for (int i = 0; i < 100; i++) row.frame();
            });
            row.scrolling();
            count("marquee frame, " + what + "/1000", [&] {
                for (int i = 0; i < 1000; i++) row.frame();
            });
        }
    }
    return 0;
}
