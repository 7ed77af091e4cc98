#include "velkorhost/usage.hpp"

#include "velkorhost/window_controls.hpp"

// Beside the host program's entry rather than the options it lists: the text
// ends with the window's key and controller mapping.
namespace velkorhost {

std::string usage(const std::string& programName) {
    return "Usage: " + programName + " [OPTIONS] [-- PROGRAM ARGUMENTS]\n\nRuns the overlay " + programName +
           R"( on a simulated console: in a window, or headless
under a script.

Console:
  --sd DIR              the SD card: a host directory (a card mounted on the PC works)
  --running ID          a program that runs at start (repeatable), besides those
                        that boot2 starts from the card's flags
  --app ID              a running game (program id)
  --lang TAG            system language, one of the console's tags in any case,
                        e.g. en-US, ja, zh-Hans, ko (default en-US); a BCP 47 tag
                        or locale name (ja-JP, en, zh-Hant-TW, ko_KR.UTF-8) picks
                        the console language it names and says which
  --firmware X.Y.Z      system version, each part 0 to 255 (default 17.0.0)
  --no-loader-version   the overlay loader passes no system version: the program's
                        start hook reads it from the system settings
  --module-limit N      running modules beyond which a start fails, 0 to 1000
                        (default 32)
  --heap-limit BYTES    the program's heap budget: plain bytes, or with K or M
                        (1024, 1024 x 1024), e.g. 512K, 8M (default 4M); an
                        allocation that would pass it ends the program as the
                        console ends an overlay out of memory (status 70, one line
                        naming the budget, the request and the peak). 4 MiB is a
                        conservative figure for the small heap an overlay's loader
                        gives it beside the game. Not enforced where the heap is
                        not counted: builds with the address sanitizer (the asan
                        preset)
  --dir-order ORDER     directory listings in host or name order (default host)
  --fail RULE           make service calls fail: OP[:PATTERN][@N[+]][=RESULT], OP
                        an operation as --trace names it (in that case);
                        e.g. fsDirRead@3, fsFsOpenFile:*/toolbox.json,
                        pmshellLaunchProgram@1+=0x20F (repeatable); RESULT short
                        makes a read (fsFileRead) succeed one byte short,
                        short:N with at most N bytes
  --trace               print every service call with its arguments and result

Listing:
  --list                print what the main screen would list, by section, with each
                        module's program id, running state and auto-start, then every
                        other entry of /atmosphere/contents with the reason it is left
                        out; the overlay does not run (needs --sd; exit status 1 when
                        the scan fails, as "Scan failed!" would show, 70 when the
                        program's start fails)
  --json                with --list: the same as one JSON object: "scanned", "error"
                        (null or {"operation", "result", "message"}), "modules" (each
                        "section", "program_id", "name", "running", "auto_start",
                        "directory") and "skipped" (each "directory", "reason",
                        "message" and what the reason names: "byte", "key", "type",
                        "expected", "program_id", "size", "limit", "bytes_read",
                        "operation", "result"; "kind" and "through_link" for what
                        a FAT card cannot hold, a link out of it or a pipe); with
                        the auto-start switches below:
                        "dry_run", "modules" (each "program_id", "name" (null: not
                        listed), "directory" (null: none), "change" (off, on, none or
                        kept), "done", "auto_start"), "record" (null or FILE) and
                        "error" (null or {"program_id", "message", "operation",
                        "result"})

Auto-start on the card (for a console that does not boot; needs --sd, runs no
overlay, writes nothing on the card but flags/boot2.flag files and their flags
directories, and prints what it changed as --list's tables):
  --auto-start ID on|off
                        switch one module: ID is its program id as --list prints
                        it, or a part of its listed name in any case
  --auto-start-all off --save FILE
                        every program directory of /atmosphere/contents that starts
                        at boot stops doing so, listed or not; FILE, on the PC and
                        new (never replaced), records which, before the card changes
  --restore FILE        switch back on what FILE records; refused when this card
                        lacks a program it recorded
  --keep ID             with --auto-start-all or --restore: leave this module as it
                        is (repeatable), e.g. the overlay loader 0x420000000007E51A
  --dry-run             print what would change; write nothing
  The first failure stops the run: a line names the module and why, and nothing
  more is changed. Exit status 0; 1 when the card or a module failed; 2, nothing
  changed, for an ID the card lacks or a name part that several names hold (the
  candidates are listed), or a FILE that cannot be used

Front end:
  --headless            no window
  --script FILE         run a script of input, waits, screenshots and checks
                        (implies --headless; the README describes the language)
  --clock MODE          headless time: virtual (default; reproducible, as fast as
                        the machine goes) or real
  --out DIR             where screenshots go (default: here)
  --frame-digests FILE  write a line for every frame presented: its number, a
                        digest of its bytes and how it was drawn
  --redraw MODE         how frames are drawn: damage (default; only what changed),
                        full (every frame whole) or reference (whole, pixel by
                        pixel); all three give the same pixels
  --scale F             window scale (default: fit the desktop)
  --background IMAGE    the picture standing for the running game: a PNG file of at
                        most 64 MiB and 3840 x 2160 pixels (8,294,400 in any shape),
                        scaled to the 1920 x 1080 screen
  --swap-ab             swap the confirm and back buttons of game controllers
  -h, --help            this text
  --version             the version

Program arguments such as --skipCombo are passed to the overlay; so is
everything after --.

)" + controlsHelp();
}

}  // namespace velkorhost
