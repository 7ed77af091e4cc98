// What the user does: the bytes become presses, holds, stick moves, touches
// and drags, the combo, home and power, and waits on the virtual clock,
// played by the headless runner's executor on velkor itself, resident on a
// small card. After every step:
//
// - the card changes only in the flags of listed modules: their "flags"
//   directories may appear, and a boot2.flag may come or go only after an A
//   press (dynamic modules), a Y press or a touch released;
// - the process table changes only in the programs of listed dynamic
//   modules, only after an A press or a touch released, and a program's
//   flag follows its start or stop unless Y came too;
// - once nothing has changed for a while, the overlay is open exactly when
//   it presents frames, and the home menu and the game may take input
//   exactly when it is not; where the steps say what it must be (combo,
//   home, power), it is.
//
// Set-up is done once per process: the console, the card and velkor. An
// input that opened the overlay, pressed home or power, or ended velkor
// leaves state behind (focus, dispatch, the poller's phase), so velkor is
// ended with B and started again before the next; otherwise the next input
// starts where this one left the clock, on the same phase of the poller and
// the display.
#include <switch.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orvo.hpp>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/program.hpp"
#include "nxhost/sdcard.hpp"
#include "temp_dir.hpp"
#include "velkorhost/card_combo.hpp"
#include "velkorhost/script.hpp"
#include "velkorhost/script_executor.hpp"

int velkorMain(int argc, char** argv);

namespace {

using velkorhost::ScriptStep;
using Kind = ScriptStep::Kind;

constexpr u64 Ms = 1'000'000;

/* The card: three listed modules (two dynamic, one static) and one the scan skips. */
struct Module {
    u64 id;
    bool listed;
    bool dynamic;
};
constexpr Module Modules[] = {
    {0x0100000000000A01, true, true},    // stopped, no flag
    {0x0100000000000A02, true, true},    // boot2 starts it
    {0x0100000000000A03, true, false},   // static, flag set
    {0x0100000000000A04, false, true},   // malformed manifest, started by boot2
};
constexpr u64 GameId = 0x0100000000010000;

/* Bounds of one input. */
constexpr size_t MaxSteps = 48;
constexpr u64 MaxVirtualNs = 1200 * Ms;

/* Timing of the runtime, with room: a poll is 20 ms, a frame 1/60 s, a fade five frames. */
constexpr u64 PressEffectNs = 100 * Ms;  // a newly pressed key acts within this, or never
constexpr u64 SettleNs = 200 * Ms;       // after this long without input the phase is steady
constexpr u64 PresentingNs = 50 * Ms;    // an open overlay presented a frame within this
constexpr u64 CycleNs = 100 * Ms;        // the poll and the refresh come back to the same phase

const char* hex(u64 id) {
    static char buf[20];
    std::snprintf(buf, sizeof buf, "%016lX", id);
    return buf;
}

int g_step = -1;  // for messages

/**
 * Says which check failed and aborts. With FUZZ_INPUT_LOG set, the message also goes to that
 * file: the fuzzer's fork mode drops its workers' output.
 */
[[noreturn]] void failure(const char* fmt, ...) {
    char message[512];
    std::va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    std::fprintf(stderr, "check failed at step %d: %s\n", g_step, message);
    if (const char* log = std::getenv("FUZZ_INPUT_LOG")) {
        if (std::FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "check failed at step %d: %s\n", g_step, message);
            std::fclose(f);
        }
    }
    std::abort();
}

/** FUZZ_CHECK, with the message kept by failure(). */
#define INPUT_CHECK(cond)                                                  \
    do {                                                                   \
        if (!(cond)) failure("%s:%d: %s", __FILE__, __LINE__, #cond);      \
    } while (0)

/* ---- The bytes as steps ------------------------------------------------------------------ */

constexpr u64 ButtonTable[16] = {
    HidNpadButton_A,    HidNpadButton_B,     HidNpadButton_X,    HidNpadButton_Y,
    HidNpadButton_L,    HidNpadButton_R,     HidNpadButton_ZL,   HidNpadButton_ZR,
    HidNpadButton_Plus, HidNpadButton_Minus, HidNpadButton_Left, HidNpadButton_Up,
    HidNpadButton_Right, HidNpadButton_Down, HidNpadButton_StickL, HidNpadButton_StickR,
};

/** A button byte: the low nibble one button, the high nibble (less one) another, or none when 0. */
u64 buttons(uint8_t b) {
    u64 set = ButtonTable[b & 15];
    if (b >> 4) set |= ButtonTable[(b >> 4) - 1];
    return set;
}

enum StepCode : uint8_t {
    PressCode, HoldCode, ReleaseCode, ReleaseAllCode, StickCode, TouchDownCode, TouchMoveCode, TouchUpCode,
    TapCode, ComboCode, HomeCode, PowerCode, WaitFramesCode, WaitMsCode, StepCodes
};

/** Reads the input's bytes one at a time; past the end, zeros. */
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool done() const { return pos >= size; }
    uint8_t next() { return pos < size ? data[pos++] : 0; }
};

/** How long a step takes at least, for the input's bound on virtual time. */
u64 stepNs(const ScriptStep& s) {
    switch (s.kind) {
        case Kind::Press:
        case Kind::Tap:
        case Kind::Combo:
            return 2 * velkorhost::PressHoldNs;
        case Kind::WaitFrames:
            return s.count * 1'000'000'000 / 60 + 1;
        case Kind::WaitNs:
            return s.count;
        default:
            return 0;
    }
}

std::vector<ScriptStep> decode(const uint8_t* data, size_t size) {
    std::vector<ScriptStep> steps;
    Reader in{data, size};
    u64 total = 0;
    while (!in.done() && steps.size() < MaxSteps) {
        ScriptStep s;
        const uint8_t code = in.next() % StepCodes;
        switch (code) {
            case PressCode: s.kind = Kind::Press; s.set.buttons = buttons(in.next()); break;
            case HoldCode: s.kind = Kind::Hold; s.set.buttons = buttons(in.next()); break;
            case ReleaseCode: s.kind = Kind::Release; s.set.buttons = buttons(in.next()); break;
            case ReleaseAllCode: s.kind = Kind::ReleaseAll; break;
            case StickCode: {
                s.kind = Kind::Stick;
                const uint8_t which = in.next();
                s.stick = which & 1;
                s.x = s32(int8_t(in.next())) * JOYSTICK_MAX / 127;
                s.y = s32(int8_t(in.next())) * JOYSTICK_MAX / 127;
                s.x = std::clamp<s32>(s.x, JOYSTICK_MIN, JOYSTICK_MAX);
                s.y = std::clamp<s32>(s.y, JOYSTICK_MIN, JOYSTICK_MAX);
                break;
            }
            case TouchDownCode:
            case TouchMoveCode:
            case TapCode: {
                s.kind = code == TouchDownCode ? Kind::TouchDown : code == TouchMoveCode ? Kind::TouchMove : Kind::Tap;
                // x in steps of 5 across the 1280 points (the panel is the first 448), y across 720.
                s.x = s32(in.next()) * 5;
                s.y = s32(in.next()) * 720 / 256;
                break;
            }
            case TouchUpCode: s.kind = Kind::TouchUp; break;
            case ComboCode: s.kind = Kind::Combo; break;
            case HomeCode: s.kind = Kind::Home; break;
            case PowerCode: s.kind = Kind::Power; break;
            case WaitFramesCode: s.kind = Kind::WaitFrames; s.count = in.next() % 32 + 1; break;
            case WaitMsCode: s.kind = Kind::WaitNs; s.count = (u64(in.next() % 64) + 1) * 4 * Ms; break;
        }
        total += stepNs(s);
        if (total > MaxVirtualNs) break;
        steps.push_back(s);
    }
    return steps;
}

/* ---- The card and the process table ------------------------------------------------------ */

/**
 * Every path on the card, directories ending in '/'. The one place that reads the card, so
 * that another backing of the card changes only this.
 */
std::set<std::string> cardPaths(nxhost::SdCard& sd) {
    std::set<std::string> paths;
    std::vector<std::string> dirs = {"/"};
    while (!dirs.empty()) {
        const std::string dir = dirs.back();
        dirs.pop_back();
        const std::string prefix = dir == "/" ? "/" : dir + "/";
        for (const std::string& name : sd.list(dir, true, false)) {
            paths.insert(prefix + name + "/");
            dirs.push_back(prefix + name);
        }
        for (const std::string& name : sd.list(dir, false, true)) paths.insert(prefix + name);
    }
    return paths;
}

/** Puts the card back to @p want: flags removed or recreated (the only changes the checks let pass). */
void restoreCard(nxhost::SdCard& sd, const std::set<std::string>& want) {
    const std::set<std::string> have = cardPaths(sd);
    if (have == want) return;
    Handle fs = 0;
    INPUT_CHECK(R_SUCCEEDED(sd.openFileSystem(&fs)));
    auto strip = [](const std::string& p) { return p.back() == '/' ? p.substr(0, p.size() - 1) : p; };
    // Deepest first when removing, shallowest first when creating.
    for (auto it = have.rbegin(); it != have.rend(); ++it) {
        if (want.count(*it)) continue;
        const Result rc = it->back() == '/' ? sd.deleteDirectory(fs, strip(*it)) : sd.deleteFile(fs, *it);
        INPUT_CHECK(R_SUCCEEDED(rc));
    }
    for (const std::string& p : want) {
        if (have.count(p)) continue;
        const Result rc = p.back() == '/' ? sd.createDirectory(fs, strip(p)) : sd.createFile(fs, p, 0);
        INPUT_CHECK(R_SUCCEEDED(rc));
    }
    sd.closeFileSystem(fs);
}

/** Which module a card path belongs to, and whether it is the module's flags directory or flag. */
struct FlagPath {
    const Module* module = nullptr;
    bool flag = false;  ///< boot2.flag; otherwise the flags directory
};

std::optional<FlagPath> flagPath(const std::string& path) {
    for (const Module& m : Modules) {
        const std::string dir = std::string("/atmosphere/contents/") + hex(m.id) + "/flags/";
        if (path == dir) return FlagPath{&m, false};
        if (path == dir + "boot2.flag") return FlagPath{&m, true};
    }
    return std::nullopt;
}

const Module* moduleOf(u64 programId) {
    for (const Module& m : Modules) {
        if (m.id == programId) return &m;
    }
    return nullptr;
}

/* ---- velkor, resident ---------------------------------------------------------------------- */

enum class Phase { Closed, Open, Unknown };

const char* phaseName(Phase p) { return p == Phase::Closed ? "closed" : p == Phase::Open ? "open" : "unknown"; }

/** The console, its card and velkor running on it, made once per process. */
struct Session {
    Session() {
        const std::string bad = "{";
        for (const Module& m : Modules) {
            const std::string dir = std::string("card/atmosphere/contents/") + hex(m.id);
            char manifest[160];
            std::snprintf(manifest, sizeof manifest, R"({"tid": "0x%s", "name": "M%lX", "requires_reboot": %s})",
                          hex(m.id), m.id & 0xFFF, m.dynamic ? "false" : "true");
            host.write(dir + "/toolbox.json", m.listed ? std::string(manifest) : bad);
            host.write(dir + "/exefs.nsp", "");
        }
        host.write("card/atmosphere/contents/0100000000000A02/flags/boot2.flag", "");
        host.write("card/atmosphere/contents/0100000000000A03/flags/boot2.flag", "");
        host.write("card/atmosphere/contents/0100000000000A04/flags/boot2.flag", "");

        nxhost::ConsoleConfig config;
        config.sdRoot = host.path() / "card";
        config.dirOrder = nxhost::DirOrder::Name;
        config.application = GameId;
        config.watchCard = true;
        config.trace = std::getenv("FUZZ_INPUT_TRACE") != nullptr;
        nxhost::Kernel::get().reset(nxhost::ClockMode::Virtual);
        console = &nxhost::Console::boot(config);
        console->display().setPresentCallback([this](const nxhost::PresentedFrame&) {
            lastPresentNs = nxhost::Kernel::get().nowNs();
            presents++;
        });
        baseCard = cardPaths(console->sd());
        for (const nxhost::RunningProgram& p : console->processes().running()) basePrograms.insert(p.programId);
        const u64 combo = velkorhost::comboOnCard(console->sd(), orvo::cfg::launchCombo);
        executor.emplace(*console, std::filesystem::path(), std::nullopt, combo, "velkor", [this] { return ended; });
        comboButtons = combo;

        nxhost::Kernel::get().attachCurrentThread();
        start();
    }

    /** Starts velkor at the next turn of the poll and refresh cycle, and lets it reach its closed phase. */
    void start() {
        alignToCycle();
        ended = false;
        // A simulated thread of its own, so that it starts at this moment of the virtual clock.
        INPUT_CHECK(R_SUCCEEDED(threadCreate(&program, programEntry, this, nullptr, ProgramStack, 0x2C, -2)));
        INPUT_CHECK(R_SUCCEEDED(threadStart(&program)));
        running = true;
        svcSleepThread(s64(CycleNs));
    }

    /** velkor's process as runApplication runs it: the start hook, main, the exit hook. */
    static void programEntry(void* arg) {
        Session& s = *static_cast<Session*>(arg);
        static char arg0[] = "velkor";
        static char* argv[] = {arg0, nullptr};
        {
            const nxhost::heap::ProgramThread programThread;
            __appInit();
            velkorMain(1, argv);
            __appExit();
        }
        s.ended = true;
    }

    /** Ends velkor as the user does: open it if need be, then B. */
    void stop() {
        executor->run(step(Kind::ReleaseAll));
        executor->run(step(Kind::TouchUp));
        // B acts once a fade is over: open it if it is closed, wait out a fade, press B.
        for (int attempt = 0; attempt < 4 && !ended; attempt++) {
            svcSleepThread(s64(PresentingNs));
            if (ended) break;
            if (!presenting()) executor->run(step(Kind::Combo));
            svcSleepThread(s64(PresentingNs + 2 * Ms));
            ScriptStep b = step(Kind::Press);
            b.set.buttons = HidNpadButton_B;
            executor->run(b);
            for (int i = 0; i < 10 && !ended; i++) svcSleepThread(s64(20 * Ms));
        }
        if (!ended) failure("velkor did not end on B");
        join();
    }

    void join() {
        threadWaitForExit(&program);
        threadClose(&program);
        running = false;
    }

    /** Between inputs: input let go, card and programs as at boot, velkor fresh if the input left state in it. */
    void reset(bool restart) {
        // Also when velkor ended mid-input: a finger or a button left down would reach the next one.
        executor->run(step(Kind::ReleaseAll));
        executor->run(step(Kind::TouchUp));
        if (restart || ended) {
            if (!ended) {
                stop();
            } else if (running) {
                join();
            }
        }
        restoreCard(console->sd(), baseCard);
        nxhost::ProcessTable& table = console->processes();
        for (const Module& m : Modules) {
            const bool want = basePrograms.count(m.id) != 0;
            if (table.isRunning(m.id) && !want) table.terminate(m.id);
            if (!table.isRunning(m.id) && want) INPUT_CHECK(R_SUCCEEDED(table.launch(m.id)));
        }
        if (restart || ended) {
            start();
        } else {
            alignToCycle();
        }
    }

    /** Waits until the clock is a whole number of cycles past velkor's start, at least 40 ms on. */
    void alignToCycle() {
        const u64 now = nxhost::Kernel::get().nowNs() + 40 * Ms;
        const u64 target = (now + CycleNs - 1) / CycleNs * CycleNs;
        svcSleepThread(s64(target - nxhost::Kernel::get().nowNs()));
    }

    bool presenting() const {
        const u64 now = nxhost::Kernel::get().nowNs();
        return presents > 0 && now - lastPresentNs <= PresentingNs;
    }

    static ScriptStep step(Kind kind) {
        ScriptStep s;
        s.kind = kind;
        return s;
    }

    testsupport::TempDir host;
    nxhost::Console* console = nullptr;
    std::optional<velkorhost::ScriptExecutor> executor;
    u64 comboButtons = 0;
    std::set<std::string> baseCard;
    std::set<u64> basePrograms;
    static constexpr size_t ProgramStack = 1 << 20;
    Thread program{};
    bool running = false;
    bool ended = false;  // both threads are simulated: one runs at a time
    u64 lastPresentNs = 0;  // written by the presenting thread, which holds the virtual clock then
    u64 presents = 0;

};

/* ---- One input: the steps and what each may change -------------------------------------- */

/** A press that may act on a module: A or Y newly pressed, or a touch let go (which clicks as A). */
struct Credit {
    bool a;       ///< A (else Y)
    bool touch;   ///< from a touch: may act later, when the overlay next dispatches
    u64 atNs;
};

class Player {
public:
    explicit Player(Session& s) : m_s(s) {}

    /** Plays @p steps with the checks; whether the input left state in velkor. */
    bool play(const std::vector<ScriptStep>& steps) {
        nxhost::Console& c = *m_s.console;
        m_homePid = c.processes().processId(nxhost::ProcessTable::HomeMenuProgramId).value_or(0);
        m_gamePid = c.processes().applicationProcessId().value_or(0);
        INPUT_CHECK(m_homePid != 0 && m_gamePid != 0);
        m_lastInputNs = nxhost::Kernel::get().nowNs();
        m_card = cardPaths(c.sd());
        for (size_t i = 0; i < steps.size() && !m_s.ended; i++) {
            g_step = int(i);
            playStep(steps[i]);
        }
        g_step = -1;
        return m_dirty || m_s.ended;
    }

private:
    void playStep(const ScriptStep& step) {
        nxhost::Console& c = *m_s.console;
        const u64 start = nxhost::Kernel::get().nowNs();
        const std::set<std::string> cardBefore = m_card;
        const std::vector<nxhost::RunningProgram> programsBefore = c.processes().running();

        noteInput(step, start);
        if (auto failed = m_s.executor->run(step)) failure("the step failed: %s", failed->c_str());
        const u64 end = nxhost::Kernel::get().nowNs();
        if (step.kind != Kind::WaitFrames && step.kind != Kind::WaitNs) m_lastInputNs = end;

        checkChanges(cardBefore, programsBefore, start);
        checkPhase(end);
    }

    /** What a step does to the model: credits for A and Y, the phase it leads to. */
    void noteInput(const ScriptStep& step, u64 now) {
        const u64 held = m_held;
        u64 pressed = 0;
        switch (step.kind) {
            case Kind::Press:
                pressed = step.set.buttons & ~held;
                if ((held | step.set.buttons) & m_s.comboButtons) comboMayFire(held | step.set.buttons);
                break;
            case Kind::Hold:
                pressed = step.set.buttons & ~held;
                m_held |= step.set.buttons;
                comboMayFire(m_held);
                break;
            case Kind::Release:
                m_held &= ~step.set.buttons;
                break;
            case Kind::ReleaseAll:
                m_held = 0;
                break;
            case Kind::Combo: {
                pressed = m_s.comboButtons & ~held;
                if (pressed == 0 || m_touched) {
                    m_phase = m_phase == Phase::Closed && pressed == 0 && !m_touched ? Phase::Closed : Phase::Unknown;
                } else if (m_phase == Phase::Closed) {
                    // A request during a fade-out is dropped, so a close still playing leaves it open to doubt.
                    m_phase = now < m_closingUntil ? Phase::Unknown : Phase::Open;
                    m_dirty = true;
                } else if (m_phase == Phase::Open) {
                    m_phase = Phase::Closed;
                    m_closingUntil = now + 2 * velkorhost::PressHoldNs + SettleNs;
                } else {
                    m_dirty = true;
                }
                if (m_phase != Phase::Closed) m_dirty = true;
                break;
            }
            case Kind::TouchDown:
            case Kind::TouchMove:
                m_touchDown = true;
                touched(now);
                break;
            case Kind::TouchUp:
                if (m_touchDown) m_credits.push_back({true, true, now});
                m_touchDown = false;
                touched(now);
                break;
            case Kind::Tap:
                m_credits.push_back({true, true, now});
                m_touchDown = false;
                touched(now);
                break;
            case Kind::Home:
            case Kind::Power:
                // The poller wakes at once and takes its next sample then: its phase moves.
                m_dirty = true;
                if (m_phase == Phase::Open) {
                    m_phase = Phase::Closed;
                    m_closingUntil = now + SettleNs;
                }
                break;
            default:
                break;
        }
        // Keys pressed while the overlay is surely closed are dropped when it next fades in; the
        // last frame of a fade-out still takes them.
        if (mayDispatch(now)) {
            if (pressed & HidNpadButton_A) m_credits.push_back({true, false, now});
            if (pressed & HidNpadButton_Y) m_credits.push_back({false, false, now});
            if (pressed & HidNpadButton_B) m_phase = Phase::Unknown;
        }
    }

    /** Buttons held that hold the whole combo may toggle the overlay, depending on when the poller looks. */
    void comboMayFire(u64 held) {
        if ((held & m_s.comboButtons) == m_s.comboButtons) {
            m_phase = Phase::Unknown;
            m_dirty = true;
        }
    }

    void touched(u64 now) {
        m_touched = true;
        if (mayDispatch(now)) m_phase = Phase::Unknown;
    }

    bool mayDispatch(u64 now) const { return m_phase != Phase::Closed || now < m_closingUntil; }

    /** Takes a credit of kind @p a valid for a change seen after a step that began at @p start. */
    bool take(bool a, u64 start) {
        for (auto it = m_credits.begin(); it != m_credits.end(); ++it) {
            if (it->a != a) continue;
            if (!it->touch && it->atNs + PressEffectNs < start) continue;
            m_credits.erase(it);
            return true;
        }
        return false;
    }

    bool hasCredit(bool a, u64 start) const {
        return std::any_of(m_credits.begin(), m_credits.end(), [&](const Credit& c) {
            return c.a == a && (c.touch || c.atNs + PressEffectNs >= start);
        });
    }

    void checkChanges(const std::set<std::string>& cardBefore, const std::vector<nxhost::RunningProgram>& before,
                      u64 start) {
        nxhost::Console& c = *m_s.console;
        m_card = cardPaths(c.sd());
        const std::set<std::string>& cardAfter = m_card;
        const std::vector<nxhost::RunningProgram> after = c.processes().running();

        struct Change {
            bool flag = false;
            bool program = false;
        };
        Change changes[std::size(Modules)];
        auto index = [](const Module* m) { return size_t(m - Modules); };

        std::vector<std::string> diff;
        std::set_symmetric_difference(cardBefore.begin(), cardBefore.end(), cardAfter.begin(), cardAfter.end(),
                                      std::back_inserter(diff));
        for (const std::string& path : diff) {
            const bool appeared = cardAfter.count(path) != 0;
            const std::optional<FlagPath> f = flagPath(path);
            if (!f || !f->module->listed) {
                failure("%s %s, which no step may touch", path.c_str(), appeared ? "appeared" : "disappeared");
            }
            if (!f->flag) {
                if (!appeared) failure("%s disappeared", path.c_str());
                continue;  // focusing a module's item makes its flags directory
            }
            changes[index(f->module)].flag = true;
        }

        for (const nxhost::RunningProgram& p : before) {
            const auto same = std::find(after.begin(), after.end(), p);
            if (same != after.end()) continue;
            const Module* m = moduleOf(p.programId);
            if (m == nullptr || !m->listed || !m->dynamic) {
                failure("program %s (process %lu) stopped, which no step may stop", hex(p.programId), p.processId);
            }
            changes[index(m)].program = true;
        }
        for (const nxhost::RunningProgram& p : after) {
            if (std::find(before.begin(), before.end(), p) != before.end()) continue;
            const Module* m = moduleOf(p.programId);
            if (m == nullptr || !m->listed || !m->dynamic) {
                failure("program %s started, which no step may start", hex(p.programId));
            }
            changes[index(m)].program = true;
        }

        for (const Module& m : Modules) {
            const Change& ch = changes[index(&m)];
            if (!ch.flag && !ch.program) continue;
            const bool running = c.processes().isRunning(m.id);
            const bool flag = cardAfter.count(std::string("/atmosphere/contents/") + hex(m.id) + "/flags/boot2.flag") != 0;
            if (ch.program) {
                // A starts or stops a dynamic module, and its flag goes with it unless Y also acted.
                const bool alsoY = hasCredit(false, start);
                if (!take(true, start)) {
                    failure("program %s %s without an A press", hex(m.id), running ? "started" : "stopped");
                }
                if (!alsoY && running != flag) {
                    failure("program %s %s but its flag is %s", hex(m.id), running ? "started" : "stopped",
                            flag ? "set" : "clear");
                }
                if (alsoY && ch.flag) take(false, start);
            } else if (!take(false, start)) {
                failure("the flag of %s was %s without a Y press", hex(m.id), flag ? "set" : "cleared");
            }
        }
    }

    /** Once the phase is steady: input permission and what the steps said it must be. */
    void checkPhase(u64 now) {
        nxhost::Console& c = *m_s.console;
        if (now - m_lastInputNs < SettleNs && !m_s.ended) return;
        const Phase seen = m_s.ended ? Phase::Closed : m_s.presenting() ? Phase::Open : Phase::Closed;
        if (std::getenv("FUZZ_INPUT_TRACE")) {
            std::fprintf(stderr, "step %d at %lu ms: %s, %lu frames, the last at %lu ms\n", g_step, now / Ms,
                         phaseName(seen), m_s.presents, m_s.lastPresentNs / Ms);
        }
        if (m_s.ended && m_phase != Phase::Unknown) {
            failure("velkor ended, with the overlay %s and no B or touch to end it", phaseName(m_phase));
        }
        if (m_phase != Phase::Unknown && seen != m_phase) {
            failure("the overlay is %s, but the steps leave it %s", phaseName(seen), phaseName(m_phase));
        }
        m_phase = seen;
        const bool open = seen == Phase::Open;
        const bool home = c.permissions().permitted(m_homePid);
        const bool game = c.permissions().permitted(m_gamePid);
        if (home == open || game == open) {
            failure("the overlay is %s%s, but input is %s for the home menu and %s for the game", phaseName(seen),
                    m_s.ended ? " (velkor ended)" : "", home ? "permitted" : "blocked", game ? "permitted" : "blocked");
        }
    }

    Session& m_s;
    u64 m_homePid = 0;
    u64 m_gamePid = 0;
    u64 m_held = 0;
    bool m_touchDown = false;
    bool m_touched = false;
    bool m_dirty = false;
    Phase m_phase = Phase::Closed;
    u64 m_closingUntil = 0;
    u64 m_lastInputNs = 0;
    std::vector<Credit> m_credits;
    std::set<std::string> m_card;  // as the last step left it
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed: velkor runs on until the process ends.
    static Session* session = new Session();
    const std::vector<ScriptStep> steps = decode(data, size);
    Player player(*session);
    const bool leftState = player.play(steps);
    session->reset(leftState);
    return 0;
}
