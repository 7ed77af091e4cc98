#!/usr/bin/env python3
"""The binary check tells a sound pair from each fault: small programs built here for 64-bit ARM
with clang and lld, laid out as the console's are, packed by nro_pack.py, a good one and one for
each fault, each of which must come out as the diagnostics it causes and no others."""

import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import console_build as cb  # noqa: E402

if not cb.import_or_reexec("elftools"):
    sys.exit("binary_check_test: no python3 here has pyelftools (Debian: python3-pyelftools; tools/setup installs it)")

import binary_check  # noqa: E402
import nro  # noqa: E402
import nro_pack  # noqa: E402

VERSION = cb.project_version() or "0.0.0"

# The console's start-up code's layout without its work: a branch over the NRO header, the module
# header's offset, the module header with its homebrew extensions.
START = """\
    .section .text.start, "ax", %progbits
    .global _start
    .hidden _start
    .weak _DYNAMIC
_start:
    b 1f
    .word mod0 - _start
    .ascii "FIXTURE "
    .org _start + 0x80
1:  adr x0, _start
    adr x1, mod0
    b run
    .balign 4
mod0:
    .ascii "MOD0"
    .word _DYNAMIC - mod0, bss_start - mod0, bss_end - mod0, eh_start - mod0, eh_end - mod0, 0
    .ascii "LNY0"
    .word got_start - mod0, got_end - mod0
    .ascii "LNY1"
    .word relro_start - mod0, relro_end - mod0
"""

# Three segments from 0, code, read-only, data, as the console's link lays them out; the start of
# the data segment is read-only once relocated. @PLT@ may give the PLT's relocations a table apart.
SCRIPT = """\
PHDRS { text PT_LOAD FLAGS(5); ro PT_LOAD FLAGS(4); data PT_LOAD FLAGS(6); dyn PT_DYNAMIC; tls PT_TLS; }
SECTIONS {
  . = 0;
  .text : { KEEP(*(.text.start)) *(.text .text.*) } :text
  . = ALIGN(@ALIGN@);
  .rodata : { *(.rodata .rodata.*) } :ro
  @PLT@
  .rela.dyn : { *(.rela.*) } :ro
  .relr.dyn : { *(.relr.*) } :ro
  .dynsym : { *(.dynsym) } :ro
  .dynstr : { *(.dynstr) } :ro
  .hash : { *(.hash) } :ro
  .gnu.hash : { *(.gnu.hash) } :ro
  HIDDEN(eh_start = .);
  .eh_frame_hdr : { *(.eh_frame_hdr) } :ro
  HIDDEN(eh_end = .);
  .note.gnu.build-id : { *(.note.gnu.build-id) } :ro
  . = ALIGN(@ALIGN@);
  HIDDEN(relro_start = .);
  .data.rel.ro : { *(.data.rel.ro .data.rel.ro.*) } :data
  .dynamic : { *(.dynamic) } :data :dyn
  HIDDEN(got_start = .);
  .got : { *(.got .got.plt) } :data
  HIDDEN(got_end = .);
  . = ALIGN(@ALIGN@);
  HIDDEN(relro_end = .);
  .data : { *(.data .data.*) } :data
  .tdata : { *(.tdata .tdata.*) } :data :tls
  .tbss : { *(.tbss .tbss.*) } :data :tls
  .bss : { *(.bss .bss.* COMMON) } :data
  HIDDEN(bss_start = ADDR(.bss));
  HIDDEN(bss_end = .);
}
"""


def script(align: int = nro.PAGE, plt_apart: bool = False) -> str:
    return SCRIPT.replace("@ALIGN@", hex(align)).replace("@PLT@", ".rela.plt : { *(.rela.plt) } :ro" if plt_apart
                                                         else "")


# Pointers the relocator fixes, packed and one by one, data, bss, the system's thread register and a
# word in the code that only looks like a read of the hardware one.
PROGRAM = r"""
struct __attribute__((packed)) tagged { char tag; const char* name; };
const char* const names[] = {"alpha", "beta", "gamma", "delta"};
struct tagged odd = {1, "odd"};
char scratch[256];

unsigned long system_tp(void);
__asm__(".text\n.global system_tp\n.type system_tp, %function\nsystem_tp:\n  mrs x0, tpidrro_el0\n  ret\n"
        ".size system_tp, . - system_tp\n  .word 0xd53bd040\n");

int run(int i) { scratch[i & 255] = odd.name[0]; return names[i & 3][0] + (int)system_tp(); }
"""

# What each faulty program adds.
FAULTS = {
    "undefined": "extern int missing_function(void);\nint call_missing(void) { return missing_function(); }\n",
    "thread-local": "static __thread int depth;\nint deeper(void) { return ++depth; }\n",
    "ifunc": "static int plain(void) { return 1; }\nstatic int (*choose(void))(void) { return plain; }\n"
             "int chosen(void) __attribute__((ifunc(\"choose\")));\nint call_chosen(void) { return chosen(); }\n",
    "pointer in ro": "__attribute__((section(\".rodata.fixed\"))) const char* const fixed = \"fixed\";\n",
    "large": "char big[1 << 20];\n",
}

LINK = ["-pie", "--no-dynamic-linker", "-z", "text", "-z", "now", "--pack-dyn-relocs=relr", "--build-id=sha1",
        "-z", "max-page-size=0x1000"]
UNDEFINED = LINK + ["--unresolved-symbols=ignore-all"]

# (name, what the program adds, the link's flags, the linker script)
BUILDS = [
    ("good", None, LINK, script()),
    ("undefined", "undefined", UNDEFINED, script()),
    ("undefined, its PLT table apart", "undefined", UNDEFINED, script(plt_apart=True)),
    ("thread-local", "thread-local", LINK, script()),
    ("ifunc", "ifunc", LINK, script()),
    ("pointer in ro", "pointer in ro", [f if f != "text" else "notext" for f in LINK], script()),
    ("large", "large", LINK, script()),
    ("unaligned", None, LINK, script(align=0x10)),
    ("not pie", None, [f for f in LINK if f != "-pie"], script()),
]

# Where the header's fields are.
HEADER_SIZE = nro.HEADER_OFFSET + 8
HEADER_BSS = nro.HEADER_OFFSET + 0x28


def patched(offset, value: bytes):
    """A patch writing @p value at @p offset, or at offset(image) where it depends on the image."""
    def patch(data: bytes) -> bytes:
        at = offset(data) if callable(offset) else offset
        return data[:at] + value + data[at + len(value):]
    return patch


def image_size(data: bytes) -> int:
    return nro.Header.parse(data).size


def word(n: int) -> bytes:
    return struct.pack("<I", n)


class Fixtures:
    """The programs built and packed in a temporary directory."""

    def __init__(self, work: Path):
        self.work = work
        clang = cb.find_tool("clang-14", "clang")
        lld = cb.find_tool("ld.lld-14", "ld.lld")
        if clang is None or lld is None:
            raise RuntimeError("needs clang and lld (clang-14, lld-14: tools/setup installs them)")
        compile_flags = ["--target=aarch64-none-elf", "-fPIE", "-O2", "-ffreestanding", "-nostdlib",
                         "-fno-unwind-tables", "-fno-asynchronous-unwind-tables"]
        (work / "start.s").write_text(START)
        (work / "program.c").write_text(PROGRAM)
        for n, text in FAULTS.items():
            (work / f"{self.stem(n)}.c").write_text(text)
        sources = ["start.s", "program.c"] + [f"{self.stem(n)}.c" for n in FAULTS]
        for s in sources:
            self.run([clang, *compile_flags, "-c", s, "-o", Path(s).stem + ".o"])
        self.elfs: dict[str, Path] = {}
        for name, adds, flags, text in BUILDS:
            linker_script = work / f"{self.stem(name)}.ld"
            linker_script.write_text(text)
            objects = ["start.o", "program.o"] + ([f"{self.stem(adds)}.o"] if adds else [])
            out = work / f"{self.stem(name)}.elf"
            self.run([lld, *flags, "-T", linker_script, *objects, "-o", out])
            self.elfs[name] = out

    @staticmethod
    def stem(name: str) -> str:
        return "".join(c if c.isalnum() else "-" for c in name)

    def run(self, cmd: list) -> None:
        res = subprocess.run([str(c) for c in cmd], cwd=self.work, capture_output=True, text=True, check=False)
        if res.returncode != 0:
            raise RuntimeError(f"{' '.join(map(str, cmd))} failed:\n{res.stderr}")

    def pair(self, case: str, build: str, title: str = "Velkor", version: str = VERSION, nacp: bool = True,
             patch=None, ovl_from: str | None = None) -> tuple[Path, Path]:
        """A directory holding velkor.elf of @p build and velkor.ovl packed from @p ovl_from's."""
        out = self.work / "pairs" / self.stem(case)
        out.mkdir(parents=True)
        shutil.copyfile(self.elfs[build], out / "velkor.elf")
        image = nro_pack.pack(self.elfs[ovl_from or build].read_bytes(),
                              nro_pack.nacp(title, "Velkor developers", version) if nacp else None)
        (out / "velkor.ovl").write_bytes(patch(image) if patch else image)
        return out / "velkor.elf", out / "velkor.ovl"


# The text of a changed word of the code.
NOT_THE_ELFS = "velkor.ovl: its text is not the ELF's: not made from this velkor.elf (made before the last link?)"

# (case, build, how it is packed, the diagnostics: each a text, or the texts, that one of them holds)
CASES = [
    ("good", "good", {}, []),
    ("a dynamic symbol left undefined", "undefined", {}, [
        "velkor.elf: the dynamic symbol missing_function (global) is undefined: the console's loader resolves no "
        "symbols",
        ("velkor.elf: R_AARCH64_JUMP_SLOT at 0x", "(.got+0x", "against missing_function: the relocator applies "
         "R_AARCH64_RELATIVE and R_AARCH64_NONE alone and ends the program at any other type")]),
    ("a dynamic symbol left undefined, its PLT table apart", "undefined, its PLT table apart", {}, [
        "velkor.elf: the dynamic symbol missing_function (global) is undefined",
        ("velkor.elf: R_AARCH64_JUMP_SLOT at 0x", "against missing_function is in the table of DT_JMPREL, which the "
         "relocator never reads: it is never applied")]),
    ("a read of the hardware thread pointer", "thread-local", {}, [
        ("velkor.elf: mrs x8, tpidr_el0 at 0x", "(.text+0x", ", in deeper) reads the hardware thread pointer")]),
    ("a relocation type the loader does not apply", "ifunc", {}, [
        ("velkor.elf: R_AARCH64_IRELATIVE at 0x", ": the relocator applies R_AARCH64_RELATIVE and R_AARCH64_NONE "
         "alone and ends the program at any other type")]),
    ("a relocation into a read-only segment", "pointer in ro", {}, [
        ("velkor.elf: the packed relative relocation at 0x", "(.rodata+0x", ") writes outside the data segment, the "
         "only one mapped writable")]),
    ("not position-independent", "not pie", {}, [
        "velkor.elf: of type ET_EXEC, not a position-independent executable (ET_DYN)",
        "velkor.elf: no dynamic section (PT_DYNAMIC)",
        ("velkor.ovl: the module header (MOD0) the image names at 0x", "its dynamic section at 0x",
         "is not in the data segment")]),
    ("segments not page-aligned", "unaligned", {}, [
        ("velkor.elf: loadable segment 1 (ro) at 0x", " is not page-aligned (0x1000)"),
        ("velkor.elf: loadable segment 2 (data) at 0x", " is not page-aligned (0x1000)"),
        ("velkor.ovl: the header puts ro at 0x", "bytes: not page-aligned"),
        ("velkor.ovl: the header puts ro at 0x", "not right after the segment before it, at 0x1000"),
        ("velkor.ovl: the header puts data at 0x", "bytes: not page-aligned"),
        ("velkor.ovl: the header puts data at 0x", "not right after the segment before it"),
        ("velkor.ovl: the header's image size is 0x3000, its segments end at 0x",),
        ("velkor.ovl: the module header (MOD0) the image names at 0x", "read-only-after-relocation range",
         "is not page-aligned")]),
    ("over the size budget", "large", {}, [
        ("velkor.ovl: text + ro + data + bss take ", "bss 0x100000), over the budget of 786432 bytes")]),
    ("a wrong title", "good", {"title": "Velkor Beta"}, [
        ("velkor.ovl: the control data (NACP) at 0x", ": the title is 'Velkor Beta', not 'Velkor'"),
        ("velkor.ovl: the control data (NACP) at 0x", ": language entries 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, "
         "14, 15 have the title 'Velkor Beta', not 'Velkor'")]),
    ("a wrong version", "good", {"version": "0.0.1"}, [
        ("velkor.ovl: the control data (NACP) at 0x", f": the version is '0.0.1', the project's is '{VERSION}'")]),
    ("no control data", "good", {"nacp": False}, [
        ("velkor.ovl: no assets section after the image (at 0x", "): the control data, with the title and the "
         "version, is missing")]),
    ("a broken header magic", "good", {"patch": patched(nro.HEADER_OFFSET, b"NRO1")}, [
        "velkor.ovl: at 0x10, the NRO header's magic is b'NRO1', not b'NRO0'"]),
    ("an image size past the file", "good", {"patch": patched(HEADER_SIZE, word(0x100000))}, [
        ("velkor.ovl: the header's image size is 0x100000, its segments end at 0x",),
        "velkor.ovl: the header's image ends at 0x100000, past the end of the file"]),
    ("a bss the ELF does not have", "good", {"patch": patched(HEADER_BSS, word(0x2000))}, [
        "velkor.ovl: the header's bss size is 0x2000; the ELF's data segment needs 0x0"]),
    ("an entry that does not branch", "good", {"patch": patched(0, word(0xD503201F))}, [
        "velkor.ovl: the image's first word 0xd503201f is not a branch", NOT_THE_ELFS]),
    ("an entry that branches into the header", "good", {"patch": patched(0, word(0x14000004))}, [
        "velkor.ovl: the entry branches to 0x10, not to code after the header", NOT_THE_ELFS]),
    ("a module header outside the image", "good", {"patch": lambda d: patched(4, word(image_size(d)))(d)}, [
        ("velkor.ovl: the module header (MOD0) the image names at 0x", "is not within the image"), NOT_THE_ELFS]),
    ("a module header without its magic", "good", {"patch": patched(4, word(0xF00))}, [
        "velkor.ovl: the module header (MOD0) the image names at 0xf00 has the magic b'\\x00\\x00\\x00\\x00', "
        "not b'MOD0': the relocator does nothing, the bss is not cleared", NOT_THE_ELFS]),
    ("a broken assets header", "good", {"patch": patched(image_size, b"ASEX")}, [
        ("velkor.ovl: the assets section at 0x", "has the magic b'ASEX', version 0")]),
    ("control data past the end", "good", {"patch": patched(lambda d: image_size(d) + 0x18, word(0x10000))}, [
        ("velkor.ovl: the assets section at 0x", "its nacp at +0x10000, 0x4000 bytes, is not within the section")]),
    ("an .ovl not made from this .elf", "good", {"ovl_from": "thread-local"}, [
        "velkor.ovl: its ro, build id are not the ELF's: not made from this velkor.elf"]),
]


class BinaryCheckFindsFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="binary-check-test-")
        cls.fixtures = Fixtures(Path(cls.tmp.name))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_each_fault_is_its_diagnostics(self):
        for case, build, packing, expected in CASES:
            with self.subTest(case):
                elf, ovl = self.fixtures.pair(case, build, **packing)
                result = binary_check.check(elf, ovl, VERSION)
                left = list(result.diagnostics)
                for wanted in expected:
                    parts = (wanted,) if isinstance(wanted, str) else wanted
                    match = next((d for d in left if all(p in d for p in parts)), None)
                    self.assertIsNotNone(match, f"no diagnostic with {wanted} in:\n" + "\n".join(result.diagnostics))
                    left.remove(match)
                self.assertEqual(left, [], "diagnostics not expected")

    def test_the_command_line(self):
        """Exit status 0 only for a sound pair, 1 for a faulty one, 2 where there is nothing to check."""
        good_elf, _ = self.fixtures.pair("cli good", "good")
        top = good_elf.parent
        # The Makefile's build: velkor.ovl at the top, velkor.elf in build/console.
        (top / "build" / "console").mkdir(parents=True)
        good_elf.rename(top / "build" / "console" / "velkor.elf")
        bad_elf, _ = self.fixtures.pair("cli bad", "thread-local")
        not_elf = self.fixtures.work / "pairs" / "not-elf"
        shutil.copytree(bad_elf.parent, not_elf)
        (not_elf / "velkor.elf").write_bytes(b"\x7fELX" + bytes(60))
        cut = self.fixtures.work / "pairs" / "cut"
        shutil.copytree(bad_elf.parent, cut)
        (cut / "velkor.elf").write_bytes(bad_elf.read_bytes()[:0x1800])
        no_ovl = self.fixtures.work / "pairs" / "no-ovl"
        shutil.copytree(bad_elf.parent, no_ovl)
        (no_ovl / "velkor.ovl").unlink()
        runs = [
            ([top], 0, "console-check: passed"),
            ([bad_elf.parent], 1, "tpidr_el0"),
            ([top, "--elf", bad_elf], 1, "not made from this velkor.elf"),
            ([top, "--budget", "8K"], 1, "over the budget of 8192 bytes"),
            ([self.fixtures.work / "nowhere"], 2, "no such directory"),
            ([no_ovl], 2, "no such file"),
            ([self.fixtures.work], 2, "no velkor.elf in"),
            ([not_elf], 2, "not an ELF file"),
            ([cut], 2, "not a readable ELF file"),
        ]
        for args, status, text in runs:
            with self.subTest(args=[str(a) for a in args]):
                res = subprocess.run([str(cb.ROOT / "tools" / "console-check"), "--binary", *map(str, args)],
                                     capture_output=True, text=True, check=False, timeout=60)
                self.assertEqual(res.returncode, status, res.stdout + res.stderr)
                self.assertIn(text, res.stdout + res.stderr)

    def test_the_layouts_are_the_system_librarys(self):
        """The checker's offsets and sizes are those of the system library's nro.h and nacp.h."""
        include, _ = cb.find_libnx_include()
        clang = cb.find_tool("clang-14", "clang")
        if include is None or clang is None:
            self.skipTest("needs the console's system headers and clang")
        asserts = [
            ("sizeof(NroStart)", nro.HEADER_OFFSET),
            ("sizeof(NroHeader)", nro.Header.LAYOUT.size),
            ("sizeof(NroStart) + sizeof(NroHeader)", nro.HEADER_END),
            ("offsetof(NroHeader, size)", HEADER_SIZE - nro.HEADER_OFFSET),
            ("offsetof(NroHeader, bss_size)", HEADER_BSS - nro.HEADER_OFFSET),
            ("offsetof(NroHeader, build_id)", nro.Header.LAYOUT.size - 64),
            ("offsetof(NroStart, mod_offset)", 4),
            ("sizeof(NroAssetHeader)", nro.AssetHeader.LAYOUT.size),
            ("offsetof(NroAssetHeader, nacp)", 8 + 16),
            ("sizeof(NacpStruct)", nro.NACP_SIZE),
            ("sizeof(NacpLanguageEntry)", nro.NACP_LANGUAGE_SIZE),
            ("sizeof(((NacpLanguageEntry*)0)->name)", nro.NACP_NAME_SIZE),
            ("sizeof(((NacpStruct*)0)->lang_data.lang) / sizeof(NacpLanguageEntry)", nro.NACP_LANGUAGES),
            ("offsetof(NacpStruct, display_version)", nro.NACP_DISPLAY_VERSION),
            ("sizeof(((NacpStruct*)0)->display_version)", nro.NACP_DISPLAY_VERSION_SIZE),
            ("NROHEADER_MAGIC", struct.unpack("<I", nro.MAGIC)[0]),
            ("NROASSETHEADER_MAGIC", struct.unpack("<I", nro.ASSET_MAGIC)[0]),
        ]
        probe = Path(self.tmp.name) / "layouts.c"
        lines = ["#include <stddef.h>", "#include <stdint.h>", "typedef uint8_t u8; typedef uint16_t u16;",
                 "typedef uint32_t u32; typedef uint64_t u64; typedef int8_t s8; typedef u32 Result;",
                 '#include "switch/nro.h"', '#include "switch/nacp.h"']
        lines += [f'_Static_assert(({expr}) == {value}, "{expr} is not {value}");' for expr, value in asserts]
        probe.write_text("\n".join(lines) + "\n")
        res = subprocess.run([clang, "--target=aarch64-none-elf", "-ffreestanding", "-fsyntax-only", "-I",
                              str(include), str(probe)], capture_output=True, text=True, check=False)
        self.assertEqual(res.returncode, 0, res.stderr)


if __name__ == "__main__":
    unittest.main()
