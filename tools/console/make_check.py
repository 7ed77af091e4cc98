"""The console Makefile, checked on a PC without devkitPro.

make -n runs the real Makefile against a stand-in devkitPro tree: the system library's own
switch_rules and our devkitA64/base_rules (devkitpro/base_rules here). What it prints must compile
every console source with the console's flags and include path, link the .elf and make velkor.ovl
from it; make -n dist and make -n clean must lay out and remove what they should, and none of it may
write into the tree. Then stand-in tools (devkitpro/tool) run the recipe for real in a copy of the
console code, for what make -n cannot show: that a second build rebuilds nothing, that the version
string follows the revision, what dist puts on the card and that clean leaves the tree as it was.
"""

import os
import shlex
import shutil
import subprocess
import zipfile
from pathlib import Path

import console_build as cb
from console_build import Context, StepResult

STAND_IN = cb.TOOLS / "devkitpro"
TARGET = "velkor"

# The checker's flags the console compiler does not get: clang's own, and -Werror, which a newer
# console compiler's new warnings should not turn into a failed build.
CHECK_ONLY_FLAGS = {"-Werror", "-ferror-limit=0"}
# The console compiler's flags that clang lacks for this CPU.
CONSOLE_ONLY_FLAGS = ["-mtp=soft"]

# What the environment may carry that changes what make or git do.
MAKE_ENVIRONMENT = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES", "GNUMAKEFLAGS", "GIT_DIR", "GIT_WORK_TREE",
                    "GIT_INDEX_FILE", "JSON_INCLUDE", "STB_INCLUDE", "V"}

# Never on the console's include path: the host's C library is not the console's.
HOST_SYSTEM_INCLUDES = {Path("/usr/include"), Path("/usr/local/include")}
INCLUDE_OPTIONS = ("-I", "-isystem", "-idirafter", "-iquote")

# make clean with these must stop before removing anything: each names the tree or its code.
UNSAFE_CLEANS = [("BUILD", "."), ("BUILD", ""), ("BUILD", ".."), ("BUILD", "source"), ("DIST", ".")]


def console_flags(source: Path) -> list[str]:
    """The flags every console compile carries: the check's own, less what only the check adds."""
    flags = cb.ARCH_FLAGS + CONSOLE_ONLY_FLAGS + [f for f in cb.COMMON_FLAGS if f not in CHECK_ONLY_FLAGS]
    return flags + cb.CXX_FLAGS if source.suffix == ".cpp" else flags


def stand_in_devkitpro(ctx: Context) -> tuple[Path | None, str | None]:
    """$DEVKITPRO for the check: the real switch_rules, our base_rules and the stand-in tools."""
    rules = ctx.libnx_include.parent / "switch_rules"
    if not rules.is_file():
        return None, (f"{rules} not found: the Makefile includes the system library's switch_rules, "
                      f"which belongs beside its headers ({ctx.libnx_include})")
    dkp = ctx.work / "devkitpro"
    for d in ("libnx", "devkitA64/bin", "tools/bin"):
        (dkp / d).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(rules, dkp / "libnx" / "switch_rules")
    shutil.copyfile(STAND_IN / "base_rules", dkp / "devkitA64" / "base_rules")
    tools = {"devkitA64/bin": ["aarch64-none-elf-gcc", "aarch64-none-elf-g++", "aarch64-none-elf-gcc-nm"],
             "tools/bin": ["elf2nro", "nacptool"]}
    for d, names in tools.items():
        for name in names:
            link = dkp / d / name
            if not link.exists():
                link.symlink_to(STAND_IN / "tool")
    return dkp, None


def make(dkp: Path, cwd: Path, *args: str, log: Path | None = None) -> subprocess.CompletedProcess:
    env = {k: v for k, v in os.environ.items() if k not in MAKE_ENVIRONMENT}
    env["DEVKITPRO"] = str(dkp)
    if log is not None:
        env["TOOL_LOG"] = str(log)
    return subprocess.run(["make", *args], cwd=cwd, env=env, capture_output=True, text=True, check=False,
                          timeout=120)


def commands(output: str) -> list[list[str]]:
    """The simple commands of each printed line (split at &&, ; and the like), as shell words; lines
    that are not whole commands are left out."""
    out = []
    for line in output.splitlines():
        lexer = shlex.shlex(line, posix=True, punctuation_chars=True)
        lexer.whitespace_split = True
        try:
            words = list(lexer)
        except ValueError:
            continue
        command: list[str] = []
        for w in words + [";"]:
            if w and all(c in lexer.punctuation_chars for c in w):
                if command:
                    out.append(command)
                command = []
            else:
                command.append(w)
    return out


def normal(path: str, cwd: Path) -> Path:
    p = Path(path)
    return Path(os.path.normpath(p if p.is_absolute() else cwd / p))


def option_values(words: list[str], options: tuple[str, ...]) -> list[str]:
    """The values of @p options, given as "-I DIR" or "-IDIR"."""
    out = []
    for i, w in enumerate(words):
        for o in options:
            if w == o and i + 1 < len(words):
                out.append(words[i + 1])
            elif w.startswith(o) and len(w) > len(o):
                out.append(w[len(o):])
    return out


def output_of(words: list[str], cwd: Path) -> Path | None:
    return normal(words[words.index("-o") + 1], cwd) if "-o" in words[:-1] else None


def failed(what: str, res: subprocess.CompletedProcess) -> str:
    return f"{what} failed (status {res.returncode}):\n{(res.stderr or res.stdout).strip()}"


def tree_status(root: Path) -> str | None:
    """What git sees in the tree, ignored files included; None where it cannot tell."""
    res = subprocess.run(["git", "-C", str(root), "status", "--porcelain", "--ignored"], capture_output=True,
                         text=True, check=False,
                         env={k: v for k, v in os.environ.items() if k not in MAKE_ENVIRONMENT})
    return res.stdout if res.returncode == 0 else None


# make -n ---------------------------------------------------------------------------------------

def check_compiles(ctx: Context, dkp: Path, build: Path, cmds: list[list[str]]) -> tuple[list[str], list[Path]]:
    """Every console source compiled once, with the console's flags and include path; the objects."""
    diagnostics: list[str] = []
    compiles: dict[Path, list[str]] = {}
    for w in cmds:
        if Path(w[0]).name.endswith(("gcc", "g++")) and "-c" in w[:-1]:
            compiles[normal(w[w.index("-c") + 1], build)] = w

    # nlohmann/ reaches the include path through a link of its own, never through its parent.
    json_dirs = {normal(w[-1], build).parent for w in cmds
                 if w[0] == "ln" and len(w) >= 3 and Path(w[-1]).name == "nlohmann"
                 and normal(w[-2], build) == ctx.json_include / "nlohmann"}
    wanted_dirs = [ctx.root / d for d in cb.CONSOLE_INCLUDE_DIRS] + [dkp / "libnx" / "include", ctx.stb_include]

    sources = cb.console_sources(ctx.root)
    version = build / "version.cpp"
    units = [(s, str(s.relative_to(ctx.root))) for s in sources] + [(version, "the generated version.cpp")]
    objects = []
    for source, what in units:
        words = compiles.get(source)
        if words is None:
            diagnostics.append(f"make -n does not compile {what}" + (" in the build directory" if source == version else ""))
            continue
        objects.append(output_of(words, build))
        missing = [f for f in console_flags(source) if f not in words]
        if missing:
            diagnostics.append(f"{what} is compiled without {' '.join(missing)}")
        dirs = [normal(d, build) for d in option_values(words, INCLUDE_OPTIONS)]
        absent = [str(d) for d in wanted_dirs if d not in dirs]
        if absent:
            diagnostics.append(f"{what} is compiled without {', '.join(absent)} on the include path")
        if not json_dirs & set(dirs):
            diagnostics.append(f"{what} is compiled with no directory on the include path that gets nlohmann/ "
                               f"from {ctx.json_include / 'nlohmann'} through a link of its own")
        host = sorted({str(d) for d in dirs if d.resolve() in HOST_SYSTEM_INCLUDES})
        if host:
            diagnostics.append(f"{what} is compiled with the host's {', '.join(host)} on the include path; its C "
                               "library is not the console's")
    for source in sorted(set(compiles) - {s for s, _ in units}):
        diagnostics.append(f"make -n compiles {source}, which is not console code")
    return diagnostics, [o for o in objects if o is not None]


def check_outputs(ctx: Context, dkp: Path, build: Path, cmds: list[list[str]], objects: list[Path],
                  text: str) -> list[str]:
    """The .elf linked from every object, velkor.ovl made from it with the .nacp, the version string."""
    diagnostics: list[str] = []
    version = cb.project_version(ctx.root)
    links = [w for w in cmds if (o := output_of(w, build)) is not None and o.name == f"{TARGET}.elf"]
    if not links:
        diagnostics.append(f"make -n links no {TARGET}.elf")
    else:
        words = links[0]
        inputs = {normal(w, build) for w in words if w.endswith(".o")}
        left_out = [o.name for o in objects if o not in inputs]
        if left_out:
            diagnostics.append(f"the link of {TARGET}.elf leaves out {', '.join(left_out)}")
        wanted = cb.ARCH_FLAGS + CONSOLE_ONLY_FLAGS + [f"-specs={dkp}/libnx/switch.specs", "-lnx"]
        missing = [f for f in wanted if f not in words]
        if missing:
            diagnostics.append(f"{TARGET}.elf is linked without {' '.join(missing)}")

    ovl = ctx.root / f"{TARGET}.ovl"
    nacps = {normal(w[5], build): w for w in cmds if Path(w[0]).name == "nacptool" and w[1:2] == ["--create"]
             and len(w) >= 6}
    nros = [w for w in cmds if Path(w[0]).name == "elf2nro" and len(w) >= 3 and Path(w[1]).name == f"{TARGET}.elf"
            and normal(w[2], build) == ovl]
    if not nros:
        diagnostics.append(f"make -n makes no {ovl} from {TARGET}.elf with elf2nro")
    else:
        given = [normal(a.removeprefix("--nacp="), build) for a in nros[0] if a.startswith("--nacp=")]
        if not given or given[0] not in nacps:
            diagnostics.append(f"{TARGET}.ovl is made without the .nacp nacptool writes ({' '.join(nros[0])})")
        elif nacps[given[0]][4] != version:
            diagnostics.append(f"the .nacp says version {nacps[given[0]][4]}, the project is {version}")
    diagnostics += check_binary_check(ctx, build, text)
    if f'VersionString = "v{version}-' not in text:
        diagnostics.append(f"make -n writes no version string v{version}-<revision>")
    return diagnostics


def check_binary_check(ctx: Context, build: Path, text: str) -> list[str]:
    """tools/console-check --binary run on the .ovl and the .elf once elf2nro has made the .ovl."""
    tool = ctx.root / "tools" / "console-check"
    lines = text.splitlines()
    packed = next((i for i, line in enumerate(lines) if line.lstrip().startswith("elf2nro ")), None)
    for line in lines[packed + 1:] if packed is not None else []:
        try:
            words = shlex.split(line.rstrip().removesuffix("\\"))
        except ValueError:
            continue
        runs = [i for i, w in enumerate(words) if normal(w, build) == tool and words[i + 1:i + 2] == ["--binary"]]
        if runs:
            args = words[runs[0] + 1:]
            given = {a: normal(args[i + 1], build) for i, a in enumerate(args[:-1]) if a in ("--binary", "--elf")}
            if given != {"--binary": ctx.root, "--elf": build / f"{TARGET}.elf"}:
                told = " ".join(f"{a} {p}" for a, p in given.items())
                return [f"the binary check is given {told}, not --binary {ctx.root} "
                        f"--elf {build / TARGET}.elf: {line.strip()}"]
            return []
    return [f"make -n does not check {TARGET}.ovl with {tool} --binary after elf2nro makes it"]


def check_dry_runs(ctx: Context, dkp: Path) -> tuple[list[str], int]:
    """make -n, make -n dist and make -n clean of the Makefile in the tree; the sources compiled."""
    build, dist = ctx.work / "dry" / "build", ctx.work / "dry" / "dist"
    where = [f"BUILD={build}", f"DIST={dist}"]
    ovl = ctx.root / f"{TARGET}.ovl"

    res = make(dkp, ctx.root, "-n", *where)
    if res.returncode != 0:
        return [failed("make -n", res)], 0
    cmds = commands(res.stdout)
    diagnostics, objects = check_compiles(ctx, dkp, build, cmds)
    diagnostics += check_outputs(ctx, dkp, build, cmds, objects, res.stdout)

    res = make(dkp, ctx.root, "-n", *where, "dist")
    if res.returncode != 0:
        diagnostics.append(failed("make -n dist", res))
    else:
        cmds = commands(res.stdout)
        if not any(Path(w[0]).name == "elf2nro" for w in cmds):
            diagnostics.append(f"make -n dist does not make {TARGET}.ovl first")
        card = [w for w in cmds if w[0] == "cp" and normal(w[-2], ctx.root) == ovl
                and normal(w[-1], ctx.root).is_relative_to(dist)
                and normal(w[-1], ctx.root).as_posix().endswith(f"/switch/.overlays/{TARGET}.ovl")]
        if not card:
            diagnostics.append(f"make -n dist copies {TARGET}.ovl nowhere as switch/.overlays/{TARGET}.ovl in {dist}")
        if "zip " not in res.stdout:
            diagnostics.append("make -n dist makes no zip")

    res = make(dkp, ctx.root, "-n", *where, "clean")
    if res.returncode != 0:
        diagnostics.append(failed("make -n clean", res))
    else:
        cmds = commands(res.stdout)
        removed = {normal(a, ctx.root) for w in cmds if w[0] == "rm" for a in w[1:] if not a.startswith("-")}
        for p in (build, ovl, dist):
            if p not in removed:
                diagnostics.append(f"make -n clean leaves {p}")
        code = [ctx.root] + [ctx.root / d for d in cb.CONSOLE_SOURCE_DIRS + cb.CONSOLE_INCLUDE_DIRS]
        for p in sorted(removed):
            if any(c.is_relative_to(p) for c in code):
                diagnostics.append(f"make -n clean removes {p}, which holds the tree's code")
        if any("-c" in w for w in cmds):
            diagnostics.append("make -n clean compiles")

    for var, value in UNSAFE_CLEANS:
        others = [w for w in where if not w.startswith(var + "=")]
        res = make(dkp, ctx.root, "-n", *others, f"{var}={value}", "clean")
        if res.returncode == 0 or "rm " in res.stdout:
            diagnostics.append(f"make clean {var}={value!r} is not refused: it would run {res.stdout.strip()!r}")
    return diagnostics, len(cb.console_sources(ctx.root))


# A build with the stand-in tools -----------------------------------------------------------------

def files(tree: Path) -> set[str]:
    return {str(p.relative_to(tree)) for p in tree.rglob("*")
            if (p.is_file() or p.is_symlink()) and ".git" not in p.relative_to(tree).parts}


def tool_runs(log: Path) -> list[str]:
    runs = log.read_text().splitlines() if log.exists() else []
    log.unlink(missing_ok=True)
    return runs


def compiled(runs: list[str]) -> list[str]:
    """The sources the logged compiler runs compiled, by name."""
    out = []
    for run in runs:
        words = run.split()
        if "-c" in words[:-1]:
            out.append(Path(words[words.index("-c") + 1]).name)
    return sorted(out)


def commit(tree: Path) -> str | None:
    """Makes @p tree a git repository of one commit; its short revision, as the build takes it."""
    env = {k: v for k, v in os.environ.items() if k not in MAKE_ENVIRONMENT}
    git = ["git", "-C", str(tree), "-c", "user.name=console-check", "-c", "user.email=console-check@localhost",
           "-c", "commit.gpgsign=false", "-c", f"core.hooksPath={os.devnull}"]
    for args in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "tree"]):
        if subprocess.run(git + args, capture_output=True, env=env, check=False).returncode != 0:
            return None
    res = subprocess.run(git + ["rev-parse", "--short=7", "HEAD"], capture_output=True, text=True, env=env,
                         check=False)
    return res.stdout.strip() if res.returncode == 0 else None


def check_build(ctx: Context, dkp: Path) -> list[str]:
    tree = ctx.work / "tree"
    for name in ("Makefile", "CMakeLists.txt"):
        tree.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(ctx.root / name, tree / name)
    for d in cb.CONSOLE_SOURCE_DIRS + cb.CONSOLE_INCLUDE_DIRS:
        shutil.copytree(ctx.root / d, tree / d, dirs_exist_ok=True)
    log = ctx.work / "tools.log"
    before = files(tree)
    sources = sorted(s.name for s in cb.console_sources(tree)) + ["version.cpp"]
    version = cb.project_version(tree)
    ovl = tree / f"{TARGET}.ovl"

    def version_string() -> str:
        found = [p for p in tree.rglob("version.cpp") if not any(p.is_relative_to(tree / d)
                                                                  for d in cb.CONSOLE_SOURCE_DIRS)]
        return found[0].read_text() if len(found) == 1 else f"{len(found)} generated version.cpp files"

    # Outside a git repository, then in one: the revision is "unknown", then the commit's.
    res = make(dkp, tree, "-j4", log=log)
    if res.returncode != 0:
        return [failed("make with the stand-in tools", res)]
    diagnostics = []
    if compiled(tool_runs(log)) != sorted(sources):
        diagnostics.append(f"make with the stand-in tools does not compile each of {', '.join(sources)} once")
    if not ovl.is_file():
        diagnostics.append(f"make with the stand-in tools leaves no {TARGET}.ovl")
    if f'"v{version}-unknown"' not in version_string():
        diagnostics.append(f"outside a git repository the version string is not v{version}-unknown: "
                           f"{version_string()!r}")

    revision = commit(tree)
    if revision is None:
        diagnostics.append("git could not make a repository of the copied tree")
    else:
        make(dkp, tree, log=log)
        runs = tool_runs(log)
        if f'"v{version}-{revision}"' not in version_string():
            diagnostics.append(f"after a commit the version string is not v{version}-{revision}: {version_string()!r}")
        if compiled(runs) != ["version.cpp"] or not any(Path(r.split()[0]).name == "elf2nro" for r in runs):
            diagnostics.append(f"a new revision should recompile version.cpp alone and remake {TARGET}.ovl; make "
                               f"ran: {runs}")
    res = make(dkp, tree, log=log)
    runs = tool_runs(log)
    if res.returncode != 0 or runs:
        diagnostics.append(f"make with nothing changed runs {runs or failed('make', res)}")

    res = make(dkp, tree, "dist", log=log)
    tool_runs(log)
    card = tree / "dist" / "sdcard"
    if res.returncode != 0:
        diagnostics.append(failed("make dist", res))
    elif files(card) != {f"switch/.overlays/{TARGET}.ovl"} or \
            (card / "switch/.overlays" / f"{TARGET}.ovl").read_bytes() != ovl.read_bytes():
        diagnostics.append(f"make dist lays out {sorted(files(card))} in {card}, not switch/.overlays/{TARGET}.ovl")
    elif shutil.which("zip"):
        zips = sorted((tree / "dist").glob("*.zip"))
        names = zipfile.ZipFile(zips[0]).namelist() if len(zips) == 1 else []
        if f"switch/.overlays/{TARGET}.ovl" not in names or not all(n.startswith("switch/") for n in names):
            diagnostics.append(f"make dist zips {[z.name for z in zips]} holding {names}, not the card's "
                               f"switch/.overlays/{TARGET}.ovl")

    res = make(dkp, tree, "clean")
    left = sorted(files(tree) - before)
    if res.returncode != 0 or left:
        diagnostics.append(f"make clean leaves {left or failed('make clean', res)}")
    return diagnostics


# The step --------------------------------------------------------------------------------------

def check(ctx: Context) -> StepResult:
    if shutil.which("make") is None:
        return StepResult("make", ["make not found (tools/setup installs it)"], "the console Makefile: not run")
    diagnostics = []
    for d in cb.CONSOLE_SOURCE_DIRS + cb.CONSOLE_INCLUDE_DIRS:
        host = [h for h in cb.HOST_ONLY_DIRS if d == h or d.startswith(h + "/")]
        if host:
            diagnostics.append(f"the Makefile builds {d} for the console, which is host code")
        if not (ctx.root / d).is_dir():
            diagnostics.append(f"the Makefile builds {d} for the console, which does not exist")
    if diagnostics:
        return StepResult("make", diagnostics, "the console Makefile: not run")
    dkp, missing = stand_in_devkitpro(ctx)
    if dkp is None:
        return StepResult("make", diagnostics + [missing], "the console Makefile: not run")

    status = tree_status(ctx.root)
    dry, sources = check_dry_runs(ctx, dkp)
    after = tree_status(ctx.root)
    if status is not None and after != status:
        changed = sorted(set(status.splitlines()) ^ set((after or "").splitlines()))
        dry.append(f"make -n changed the tree; git status now differs in: {', '.join(changed)}")
    built = check_build(ctx, dkp)
    diagnostics += dry + built
    summary = (f"make -n against {ctx.libnx_include.parent / 'switch_rules'}: {sources} console sources and the "
               f"version string compiled with the console's flags, {TARGET}.elf linked, {TARGET}.ovl made, dist "
               f"and clean, the tree untouched; then built, rebuilt, laid out and cleaned with stand-in tools in "
               f"a copy: {len(diagnostics)} diagnostics")
    return StepResult("make", diagnostics, summary)
