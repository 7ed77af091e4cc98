"""What the console checks share: where the console's system headers and the cross tools are,
which files are console code, and how a console translation unit is compiled on a PC."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TOOLS = Path(__file__).resolve().parent

# The C and C++ library headers for the console's CPU (Debian's libc6-dev-arm64-cross and
# libstdc++-12-dev-arm64-cross) and their libraries, for what the runtime defines.
CROSS_TRIPLE = "aarch64-linux-gnu"
CROSS_SYSROOT = Path("/usr") / CROSS_TRIPLE
CROSS_GCC_LIB = Path("/usr/lib/gcc-cross") / CROSS_TRIPLE / "12"

# Header-only dependencies: the same for every CPU. Only these directories are put on the include
# path, never the host's /usr/include as a whole, whose C library is not the console's.
DEFAULT_JSON_INCLUDE = Path("/usr/include")
DEFAULT_STB_INCLUDE = Path("/usr/include/stb")

# The console's flags. The console compiler reads the thread pointer in software (-mtp=soft); clang
# has no such switch for this CPU, and the code has no thread-local variables for it to change.
ARCH_FLAGS = ["-march=armv8-a+crc+crypto", "-mtune=cortex-a57", "-fPIE"]
COMMON_FLAGS = [
    "-D__SWITCH__",
    "-O2",
    "-ffunction-sections",
    # The console's compiler calls no out-of-line atomics helpers; clang would for this target.
    "-mno-outline-atomics",
    "-Wall",
    "-Wextra",
    "-Wshadow",
    "-Wpedantic",
    "-Wno-missing-field-initializers",
    "-Werror",
    "-ferror-limit=0",
]
CXX_FLAGS = ["-std=gnu++20", "-fno-rtti", "-fno-exceptions", "-Wnon-virtual-dtor"]


def makefile_list(name: str, root: Path = ROOT) -> list[str]:
    """The words of the console Makefile's one-line assignment `NAME := ...`."""
    m = re.search(rf"^{name}\s*:?=[ \t]*(.*)$", (root / "Makefile").read_text(), re.MULTILINE)
    if m is None:
        raise RuntimeError(f"{root / 'Makefile'} assigns no {name}")
    return m.group(1).split("#")[0].split()


def project_version(root: Path = ROOT) -> str | None:
    """The project's version, from the project() line of CMakeLists.txt."""
    m = re.search(r"^project\(\s*velkor\s+VERSION\s+([0-9][0-9.]*)", (root / "CMakeLists.txt").read_text(),
                  re.MULTILINE)
    return m.group(1) if m else None


# Console code: the application and the framework, as the console Makefile builds them. Nothing
# else is built for the console.
CONSOLE_SOURCE_DIRS = makefile_list("SOURCES")
CONSOLE_INCLUDE_DIRS = makefile_list("INCLUDES")
# Code that never goes into the console build: the host stand-in, the host front end, the tests.
HOST_ONLY_DIRS = ["libs/nxhost", "host", "tests", "bench", "fuzz"]


def find_libnx_include(root: Path = ROOT) -> tuple[Path | None, list[str]]:
    """The console system library's headers, and where they were looked for."""
    candidates: list[Path] = []
    if os.environ.get("LIBNX_INCLUDE"):
        candidates.append(Path(os.environ["LIBNX_INCLUDE"]))
    if os.environ.get("DEVKITPRO"):
        candidates.append(Path(os.environ["DEVKITPRO"]) / "libnx" / "include")
    candidates.append(root.parent / "shared" / "console" / "libnx" / "nx" / "include")
    # A clone of a local working copy: the headers beside the working copy it came from.
    origin = git_origin_dir(root)
    if origin is not None:
        candidates.append(origin.parent / "shared" / "console" / "libnx" / "nx" / "include")
    for c in candidates:
        if (c / "switch.h").is_file():
            return c.resolve(), [str(c) for c in candidates]
    return None, [str(c) for c in candidates]


def git_origin_dir(root: Path) -> Path | None:
    try:
        url = subprocess.run(["git", "-C", str(root), "remote", "get-url", "origin"], capture_output=True,
                             text=True, check=False).stdout.strip()
    except OSError:
        return None
    if not url or "://" in url or url.startswith("git@"):
        return None
    path = Path(url.removeprefix("file://"))
    return path if path.is_dir() else None


def importable(module: str) -> bool:
    return importlib.util.find_spec(module) is not None


def python_with(module: str) -> str | None:
    """Another python3 here that can import @p module: Debian's own python has Debian's python
    packages, and may not be the first python3 on the path."""
    running = os.path.realpath(sys.executable)
    for candidate in ("/usr/bin/python3", shutil.which("python3")):
        if candidate and os.path.realpath(candidate) != running and os.access(candidate, os.X_OK):
            res = subprocess.run([candidate, "-c", f"import {module}"], capture_output=True, check=False)
            if res.returncode == 0:
                return candidate
    return None


def import_or_reexec(module: str) -> bool:
    """True where @p module can be imported; otherwise runs this script again under a python3 that
    has it, or returns False where there is none."""
    if importable(module):
        return True
    python = python_with(module)
    if python is not None:
        os.execv(python, [python, sys.argv[0], *sys.argv[1:]])
    return False


def find_tool(*names: str) -> str | None:
    for n in names:
        p = shutil.which(n)
        if p:
            return p
    return None


@dataclass
class Toolchain:
    clang: str
    clangxx: str
    nm: str

    @staticmethod
    def find() -> tuple["Toolchain | None", list[str]]:
        """The cross tools, or what is missing (each with the Debian package that has it)."""
        missing = []
        clang = find_tool("clang-14", "clang")
        clangxx = find_tool("clang++-14", "clang++")
        nm = find_tool("llvm-nm-14", "llvm-nm", f"{CROSS_TRIPLE}-nm")
        if clang is None or clangxx is None:
            missing.append("clang (clang-14)")
        if nm is None:
            missing.append("llvm-nm (llvm-14)")
        if not (CROSS_SYSROOT / "include" / "stdio.h").is_file():
            missing.append(f"the C library headers for {CROSS_TRIPLE} (libc6-dev-arm64-cross)")
        if not (CROSS_SYSROOT / "include" / "c++" / "12").is_dir():
            missing.append(f"the C++ library headers for {CROSS_TRIPLE} (libstdc++-12-dev-arm64-cross)")
        if missing:
            return None, missing
        return Toolchain(clang, clangxx, nm), []


@dataclass
class Context:
    root: Path
    libnx_include: Path
    tools: Toolchain
    work: Path
    jobs: int
    json_include: Path = DEFAULT_JSON_INCLUDE
    stb_include: Path = DEFAULT_STB_INCLUDE
    deps_dir: Path = field(init=False)

    def __post_init__(self):
        # nlohmann's headers on their own, so that the host's C library headers beside them in
        # /usr/include never stand in for the console's.
        self.deps_dir = self.work / "deps"
        self.deps_dir.mkdir(parents=True, exist_ok=True)
        link = self.deps_dir / "nlohmann"
        if not link.exists():
            link.symlink_to(self.json_include / "nlohmann")

    def include_flags(self, system_headers: Path | None = None) -> list[str]:
        """Console code's include path, against @p system_headers (default: the real ones)."""
        system_headers = system_headers or self.libnx_include
        flags = ["-isystem", str(TOOLS / "include"), "-isystem", str(system_headers)]
        for d in CONSOLE_INCLUDE_DIRS:
            flags += ["-I", str(self.root / d)]
        flags += ["-isystem", str(self.stb_include), "-isystem", str(self.deps_dir)]
        return flags

    def cxx_command(self, source: Path, output: Path, system_headers: Path | None = None,
                    extra: list[str] | None = None) -> list[str]:
        return ([self.tools.clangxx, f"--target={CROSS_TRIPLE}"] + ARCH_FLAGS + COMMON_FLAGS + CXX_FLAGS +
                self.include_flags(system_headers) + (extra or []) + ["-c", str(source), "-o", str(output)])


def console_sources(root: Path = ROOT) -> list[Path]:
    """Every console translation unit, as the console build compiles them."""
    out: list[Path] = []
    for d in CONSOLE_SOURCE_DIRS:
        for ext in ("*.c", "*.cpp", "*.s"):
            out += sorted((root / d).glob(ext))
    return out


def console_headers(root: Path = ROOT) -> list[Path]:
    """Every console header, each of which must compile on its own."""
    out: list[Path] = []
    for d in CONSOLE_INCLUDE_DIRS:
        out += sorted(p for p in (root / d).rglob("*.hpp"))
        out += sorted(p for p in (root / d).rglob("*.h"))
    return out


@dataclass
class StepResult:
    """One check's outcome: every diagnostic in full, and one line of what was checked."""
    name: str
    diagnostics: list[str]
    summary: str

    @property
    def ok(self) -> bool:
        return not self.diagnostics
