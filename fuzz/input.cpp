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
#include <sched.h>
#include <switch.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <orvo.hpp>

#include "nxhost/console.hpp"
#include "nxhost/display.hpp"
#include "nxhost/faults.hpp"
#include "nxhost/heap.hpp"
#include "nxhost/kernel.hpp"
#include "nxhost/permissions.hpp"
#include "nxhost/process_table.hpp"
#include "nxhost/program.hpp"
#include "nxhost/sdcard.hpp"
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
    bool bootFlag;  ///< boot2 starts it
};
constexpr Module Modules[] = {
    {0x0100000000000A01, true, true, false},   // stopped, no flag
    {0x0100000000000A02, true, true, true},    // boot2 starts it
    {0x0100000000000A03, true, false, true},   // static, flag set
    {0x0100000000000A04, false, true, true},   // malformed manifest, started by boot2
};
constexpr u64 GameId = 0x0100000000010000;

/* Bounds of one input. */
constexpr size_t MaxSteps = 48;
constexpr u64 MaxVirtualNs = 1200 * Ms;

/* Timing of the runtime, with room: a poll is 20 ms, a frame 1/60 s, a fade five frames. */
constexpr u64 PressEffectNs = 100 * Ms;  // a newly pressed key acts within this, or never
// After this long without input the phase is steady: the longest that one input sets going is
// an opening (the next poll, a fade in) that a finger already beside the panel closes at once
// (a dispatch, a fade out), some 220 ms, and a closed overlay looks open for PresentingNs more.
constexpr u64 SettleNs = 300 * Ms;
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

/* ---- The frames drawn whole ------------------------------------------------------------------ */

/**
 * The frames velkor has drawn whole, kept by what they draw: every opening fades in the same
 * way, and the same screens come back input after input, so a frame is drawn once and then
 * taken from here, bit for bit the same. The least recently used go first.
 */
class KeptFrames final : public orvo::gfx::FrameStore {
public:
    static constexpr size_t Capacity = 256;  // some 180 MB

    const void* find(const orvo::gfx::DrawList& list, size_t size) override {
        const nxhost::heap::StandInCode standIn;
        const auto it = m_index.find(digest(list));
        if (it == m_index.end() || it->second->bytes.size() != size || !same(it->second->list, list)) return nullptr;
        m_frames.splice(m_frames.begin(), m_frames, it->second);
        return it->second->bytes.data();
    }

    void keep(const orvo::gfx::DrawList& list, const void* bytes, size_t size) override {
        const nxhost::heap::StandInCode standIn;
        const u64 key = digest(list);
        if (m_index.count(key) != 0) return;  // another list with the same digest keeps its place
        // The least recently used makes room, its storage reused.
        if (m_frames.size() == Capacity) {
            m_index.erase(m_frames.back().key);
            m_frames.splice(m_frames.begin(), m_frames, std::prev(m_frames.end()));
        } else {
            m_frames.emplace_front();
        }
        Frame& f = m_frames.front();
        f.key = key;
        f.list = list;
        f.bytes.assign(static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + size);
        m_index[key] = m_frames.begin();
    }

private:
    struct Frame {
        u64 key = 0;
        orvo::gfx::DrawList list;
        std::vector<u8> bytes;
    };

    static_assert(std::has_unique_object_representations_v<orvo::gfx::DrawOp::Params>,
                  "an operation's parameters are hashed as bytes");

    static u64 digest(const orvo::gfx::DrawList& list) {
        u64 h = 0xCBF29CE484222325;  // FNV-1a
        auto mix = [&h](const void* data, size_t size) {
            for (const u8* p = static_cast<const u8*>(data); size-- > 0; p++) h = (h ^ *p) * 0x100000001B3;
        };
        for (const orvo::gfx::DrawOp& op : list.ops) mix(&op.params, sizeof op.params);
        mix(list.text.data(), list.text.size());
        return h;
    }

    static bool same(const orvo::gfx::DrawList& a, const orvo::gfx::DrawList& b) {
        if (a.ops.size() != b.ops.size()) return false;
        for (size_t i = 0; i < a.ops.size(); i++) {
            if (!orvo::gfx::sameOp(a, a.ops[i], b, b.ops[i])) return false;
        }
        return true;
    }

    std::list<Frame> m_frames;  // the most recently used first
    std::unordered_map<u64, std::list<Frame>::iterator> m_index;
};

/* ---- velkor, resident ---------------------------------------------------------------------- */

enum class Phase { Closed, Open, Unknown };

const char* phaseName(Phase p) { return p == Phase::Closed ? "closed" : p == Phase::Open ? "open" : "unknown"; }

/** The console, its card and velkor running on it, made once per process. */
struct Session {
    Session() {
        // One simulated thread runs at a time, so they all share the core this process is on:
        // the baton then passes between them without waking another core, which took longer
        // than the work between two passes.
        if (const int cpu = sched_getcpu(); cpu >= 0) {
            cpu_set_t core;
            CPU_ZERO(&core);
            CPU_SET(cpu, &core);
            sched_setaffinity(0, sizeof core, &core);
        }

        nxhost::ConsoleConfig config;
        config.sdInMemory = true;
        config.dirOrder = nxhost::DirOrder::Name;
        config.application = GameId;
        config.trace = std::getenv("FUZZ_INPUT_TRACE") != nullptr;
        nxhost::Kernel::get().reset(nxhost::ClockMode::Virtual);
        console = &nxhost::Console::boot(config);
        seedCard();
        console->display().setPresentCallback([this](const nxhost::PresentedFrame&) {
            lastPresentNs = nxhost::Kernel::get().nowNs();
            presents++;
        });
        baseCard = cardPaths(console->sd());
        INPUT_CHECK(console->sd().keepContents());
        baseChanges = console->sd().changes();
        for (const nxhost::RunningProgram& p : console->processes().running()) basePrograms.insert(p.programId);
        const u64 combo = velkorhost::comboOnCard(console->sd(), orvo::cfg::launchCombo);
        executor.emplace(*console, std::filesystem::path(), std::nullopt, combo, "velkor", [this] { return ended; });
        comboButtons = combo;

        orvo::gfx::Renderer::get().setFrameStore(&keptFrames);
        nxhost::Kernel::get().attachCurrentThread();
        start();
    }

    /**
     * The modules on the card, which is kept in memory and empty at boot, and the programs that
     * boot2 would have started from their flags.
     */
    void seedCard() {
        nxhost::SdCard& sd = console->sd();
        Handle fs = 0;
        INPUT_CHECK(R_SUCCEEDED(sd.openFileSystem(&fs)));
        auto write = [&](const std::string& path, const std::string& content) {
            // The directories on the way first; those there already fail, as they may.
            for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                sd.createDirectory(fs, path.substr(0, slash));
            }
            INPUT_CHECK(R_SUCCEEDED(sd.createFile(fs, path, s64(content.size()))));
            if (content.empty()) return;
            Handle file = 0;
            INPUT_CHECK(R_SUCCEEDED(sd.openFile(fs, path, FsOpenMode_Write, &file)));
            INPUT_CHECK(R_SUCCEEDED(sd.writeFile(file, 0, content.data(), content.size())));
            sd.closeFile(file);
        };
        for (const Module& m : Modules) {
            const std::string dir = std::string("/atmosphere/contents/") + hex(m.id);
            char manifest[160];
            std::snprintf(manifest, sizeof manifest, R"({"tid": "0x%s", "name": "M%lX", "requires_reboot": %s})",
                          hex(m.id), m.id & 0xFFF, m.dynamic ? "false" : "true");
            write(dir + "/toolbox.json", m.listed ? std::string(manifest) : std::string("{"));
            write(dir + "/exefs.nsp", "");
            if (m.bootFlag) write(dir + "/flags/boot2.flag", "");
        }
        sd.closeFileSystem(fs);
        for (const Module& m : Modules) {
            if (m.bootFlag) INPUT_CHECK(R_SUCCEEDED(console->processes().launch(m.id)));
        }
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

    /**
     * Ends velkor as the user does: open it if need be, then B. The input's checks are over, so
     * nothing is drawn meanwhile: every frame of the way out finds no buffer, as when the
     * display's queue has none to hand out, and velkor goes on as it would have.
     */
    void stop() {
        console->faults().add(nxhost::FaultRule{.op = "framebufferBegin"});
        // B acts once a fade is over: open it if it is closed (its input given back to the home
        // menu), wait out a fade, press B.
        const u64 home = console->processes().processId(nxhost::ProcessTable::HomeMenuProgramId).value_or(0);
        for (int attempt = 0; attempt < 4 && !ended; attempt++) {
            svcSleepThread(s64(PresentingNs));
            if (ended) break;
            if (console->permissions().permitted(home)) executor->run(step(Kind::Combo));
            svcSleepThread(s64(PresentingNs + 2 * Ms));
            ScriptStep b = step(Kind::Press);
            b.set.buttons = HidNpadButton_B;
            executor->run(b);
            for (int i = 0; i < 10 && !ended; i++) svcSleepThread(s64(20 * Ms));
        }
        if (!ended) failure("velkor did not end on B");
        join();
        console->faults().clear();
    }

    void join() {
        threadWaitForExit(&program);
        threadClose(&program);
        running = false;
    }

    /** Between inputs: input let go, card and programs as at boot, velkor fresh if the input left state in it. */
    void reset(bool restart) {
        // Let go first, also when velkor has ended: a finger left down would be lifted in the next
        // input, whose steps never put it down, and click what the velkor started then shows.
        executor->run(step(Kind::ReleaseAll));
        executor->run(step(Kind::TouchUp));
        if (restart || ended) {
            if (!ended) {
                stop();
            } else if (running) {
                join();
            }
        }
        if (console->sd().changes() != baseChanges) {
            INPUT_CHECK(console->sd().restoreContents());
            baseChanges = console->sd().changes();
        }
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

    nxhost::Console* console = nullptr;
    std::optional<velkorhost::ScriptExecutor> executor;
    u64 comboButtons = 0;
    std::set<std::string> baseCard;
    u64 baseChanges = 0;  // the card's count of changes when it was last as seeded
    KeptFrames keptFrames;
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
        m_cardChanges = c.sd().changes();
        m_card = m_cardChanges == m_s.baseChanges ? m_s.baseCard : cardPaths(c.sd());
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
        const std::vector<nxhost::RunningProgram> programsBefore = c.processes().running();

        noteInput(step, start);
        if (auto failed = m_s.executor->run(step)) failure("the step failed: %s", failed->c_str());
        const u64 end = nxhost::Kernel::get().nowNs();
        if (step.kind != Kind::WaitFrames && step.kind != Kind::WaitNs) m_lastInputNs = end;

        checkChanges(programsBefore, start);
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

    void checkChanges(const std::vector<nxhost::RunningProgram>& before, u64 start) {
        nxhost::Console& c = *m_s.console;
        // The card is walked only when it has taken a change: the same count is the same card.
        std::vector<std::string> diff;
        if (const u64 changes = c.sd().changes(); changes != m_cardChanges) {
            std::set<std::string> now = cardPaths(c.sd());
            std::set_symmetric_difference(m_card.begin(), m_card.end(), now.begin(), now.end(),
                                          std::back_inserter(diff));
            m_card = std::move(now);
            m_cardChanges = changes;
        }
        const std::set<std::string>& cardAfter = m_card;
        const std::vector<nxhost::RunningProgram> after = c.processes().running();

        struct Change {
            bool flag = false;
            bool program = false;
        };
        Change changes[std::size(Modules)];
        auto index = [](const Module* m) { return size_t(m - Modules); };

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
                // A flag that went with it is A's doing: a Y press of the same sample may have acted
                // on another module.
                if (!take(true, start)) {
                    failure("program %s %s without an A press", hex(m.id), running ? "started" : "stopped");
                }
                if (running != flag && !take(false, start)) {
                    failure("program %s %s but its flag is %s", hex(m.id), running ? "started" : "stopped",
                            flag ? "set" : "clear");
                }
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
    u64 m_cardChanges = 0;         // the card's count of changes then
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
