"""The binary the console loads, checked: the linked velkor.elf and the velkor.ovl made from it.

What the console needs of them, from its loader and the homebrew start-up code:

- the ELF is a 64-bit ARM position-independent executable, linked at 0 with its entry at its first
  byte, in three loadable segments (code R+X, read-only R, data R+W), each page-aligned and right
  after the one before, as the packer turns them into the NRO's text, ro and data;
- nothing is left for a dynamic loader to do: no interpreter, no shared library, no undefined
  dynamic symbol; the start-up code's relocator applies the table named by DT_RELA, where it knows
  R_AARCH64_RELATIVE and R_AARCH64_NONE alone and ends the program at any other type, and the one
  named by DT_RELR; it never reads DT_JMPREL or DT_REL. Each relocation writes into the data
  segment, the only one mapped writable;
- thread-local data is reached through the system's tpidrro_el0: the hardware thread pointer
  tpidr_el0 holds nothing of the program's on the console;
- the NRO carries the segments at their addresses with the header the loader reads, the module
  header (MOD0) the relocator reads, and an assets section with the control data (NACP): the
  title and the version the overlay loader shows.
"""

import bisect
import io
import struct
from dataclasses import dataclass, field
from pathlib import Path

from elftools.common.exceptions import ELFError
from elftools.construct.core import ConstructError
from elftools.elf.elffile import ELFFile

import nro
from console_build import StepResult

TARGET = "velkor"
TITLE = "Velkor"

# The dynamic relocation types of the 64-bit ARM ELF ABI (pyelftools' own table numbers the TLS ones
# wrongly).
R_AARCH64_NONE = 0
R_AARCH64_RELATIVE = 1027
APPLIED_RELOCATIONS = {R_AARCH64_NONE, R_AARCH64_RELATIVE}
RELOCATION_NAMES = {0: "R_AARCH64_NONE", 257: "R_AARCH64_ABS64", 1024: "R_AARCH64_COPY", 1025: "R_AARCH64_GLOB_DAT",
                    1026: "R_AARCH64_JUMP_SLOT", 1027: "R_AARCH64_RELATIVE", 1028: "R_AARCH64_TLS_DTPMOD64",
                    1029: "R_AARCH64_TLS_DTPREL64", 1030: "R_AARCH64_TLS_TPREL64", 1031: "R_AARCH64_TLSDESC",
                    1032: "R_AARCH64_IRELATIVE"}

DT_NULL, DT_NEEDED, DT_PLTRELSZ, DT_STRTAB = 0, 1, 2, 5
DT_RELA, DT_RELASZ, DT_RELAENT = 7, 8, 9
DT_REL, DT_RELSZ, DT_PLTREL, DT_JMPREL = 17, 18, 20, 23
DT_RELRSZ, DT_RELR, DT_RELRENT = 35, 36, 37
DT_FLAGS_1 = 0x6FFFFFFB
DF_1_PIE = 0x08000000
RELA_ENTRY = struct.Struct("<QQq")
REL_ENTRY = struct.Struct("<QQ")
DYN_ENTRY = struct.Struct("<qQ")

PF_X, PF_W, PF_R = 1, 2, 4
SEGMENT_FLAGS = (PF_R | PF_X, PF_R, PF_R | PF_W)

# mrs xN, tpidr_el0 (op0 3, op1 3, CRn 13, CRm 0, op2 2); the low five bits name the register.
MRS_TPIDR_EL0 = 0xD53BD040
MRS_REGISTER_MASK = 0x1F


# What pyelftools raises on a damaged file, besides its own errors.
READ_ERRORS = (ELFError, ConstructError, struct.error, ValueError, OverflowError, IndexError, TypeError, AttributeError)


class Unusable(Exception):
    """What makes the pair impossible to check: a file missing or not an ELF."""


def find_pair(directory: Path, elf: Path | None = None) -> tuple[Path, Path]:
    """velkor.elf and velkor.ovl: the .ovl in @p directory, the .elf @p elf or else in the directory
    or its build/console, where the Makefile's build leaves it."""
    if not directory.is_dir():
        raise Unusable(f"{directory}: no such directory")
    ovl = directory / f"{TARGET}.ovl"
    if elf is None:
        looked = [directory / f"{TARGET}.elf", directory / "build" / "console" / f"{TARGET}.elf"]
        elf = next((p for p in looked if p.is_file()), None)
        if elf is None:
            raise Unusable(f"no {TARGET}.elf in {looked[0].parent} or {looked[1].parent}")
    missing = [str(p) for p in (elf, ovl) if not p.is_file()]
    if missing:
        raise Unusable(f"no such file: {', '.join(missing)}")
    return elf, ovl


# The ELF -----------------------------------------------------------------------------------------

@dataclass
class Load:
    vaddr: int
    memsz: int
    filesz: int
    offset: int
    flags: int


def flag_text(flags: int) -> str:
    return "".join(c if flags & f else "-" for c, f in (("R", PF_R), ("W", PF_W), ("X", PF_X)))


@dataclass
class ElfFacts:
    """What the NRO is compared with, and what the summary tells."""
    loads: list[Load] = field(default_factory=list)
    data: bytes = b""
    dynamic: int | None = None
    build_id: bytes = b""
    data_contents_end: int | None = None  # of the data segment's initialised data
    relocations: dict[str, int] = field(default_factory=dict)
    undefined: int = 0
    words: int = 0
    thread_pointer_reads: int = 0

    def read(self, addr: int, size: int) -> bytes | None:
        """@p size bytes at @p addr of the loaded image, or None where they are not all in one segment."""
        for s in self.loads:
            if s.vaddr <= addr and addr + size <= s.vaddr + s.memsz:
                start = addr - s.vaddr
                inside = self.data[s.offset + start:s.offset + min(start + size, s.filesz)] if start < s.filesz else b""
                return inside + bytes(size - len(inside))
        return None

    def writable(self, addr: int, size: int) -> bool:
        return any(s.flags & PF_W and s.vaddr <= addr and addr + size <= s.vaddr + s.memsz for s in self.loads)


class ElfCheck:
    def __init__(self, path: Path):
        self.path = path
        self.diagnostics: list[str] = []
        self.facts = ElfFacts()
        self.data = path.read_bytes()
        if self.data[:4] != b"\x7fELF":
            raise Unusable(f"{path}: not an ELF file")
        self.elf = ELFFile(io.BytesIO(self.data))
        self.facts.data = self.data
        self.dynamic_size = 0
        self.sections = [(s["sh_addr"], s["sh_size"], s.name, s["sh_type"]) for s in self.elf.iter_sections()
                         if s["sh_flags"] & 2 and s["sh_size"]]  # SHF_ALLOC
        self.functions = sorted((s["st_value"], s["st_size"], s.name) for s in self.symbols(".symtab")
                                if s["st_info"]["type"] == "STT_FUNC" and s["st_size"])

    def fault(self, text: str) -> None:
        self.diagnostics.append(f"{self.path}: {text}")

    def symbols(self, table: str) -> list:
        section = self.elf.get_section_by_name(table)
        return list(section.iter_symbols()) if section is not None and hasattr(section, "iter_symbols") else []

    def where(self, addr: int) -> str:
        """An address with its section and the function it is in."""
        text = f"0x{addr:x}"
        section = next((f"{name}+0x{addr - a:x}" for a, size, name, _ in self.sections if a <= addr < a + size), None)
        i = bisect.bisect_right(self.functions, (addr, float("inf"), "")) - 1
        function = None
        if i >= 0 and self.functions[i][0] <= addr < self.functions[i][0] + self.functions[i][1]:
            function = self.functions[i][2]
        details = [d for d in (section, f"in {function}" if function else None) if d]
        return f"{text} ({', '.join(details)})" if details else text

    def run(self) -> ElfFacts:
        elf = self.elf
        if elf.elfclass != 64 or not elf.little_endian or elf["e_machine"] != "EM_AARCH64":
            self.fault(f"a {elf.elfclass}-bit {'little' if elf.little_endian else 'big'}-endian ELF for "
                       f"{elf['e_machine']}: the console runs 64-bit little-endian ARM (AArch64, EM_AARCH64)")
            return self.facts
        if elf["e_type"] != "ET_DYN":
            self.fault(f"of type {elf['e_type']}, not a position-independent executable (ET_DYN): the loader puts "
                       "the image at an address of its choosing; link with -pie")
        if elf["e_entry"] != 0:
            self.fault(f"the entry point is 0x{elf['e_entry']:x}: the loader starts the image at its first byte")
        self.check_segments()
        dynamic = self.check_dynamic()
        if dynamic is not None:
            self.check_relocations(dynamic)
        self.check_symbols()
        self.check_thread_pointer()
        return self.facts

    def check_segments(self) -> None:
        loads = []
        for seg in self.elf.iter_segments():
            kind = seg["p_type"]
            if kind == "PT_LOAD":
                loads.append(Load(seg["p_vaddr"], seg["p_memsz"], seg["p_filesz"], seg["p_offset"], seg["p_flags"]))
            elif kind == "PT_INTERP":
                self.fault("names a dynamic loader (PT_INTERP): the console has none; link with --no-dynamic-linker")
            elif kind == "PT_DYNAMIC" and seg["p_filesz"]:
                self.facts.dynamic = seg["p_vaddr"]
                self.dynamic_size = seg["p_filesz"]
        self.facts.loads = loads
        if len(loads) >= 3:
            # What the start-up code must not clear: the data segment's sections with contents. The
            # segment's file size may reach further, to the alignment of its thread-local bss.
            data = loads[2]
            ends = [a + size for a, size, _, kind in self.sections
                    if kind != "SHT_NOBITS" and data.vaddr <= a < data.vaddr + data.memsz]
            self.facts.data_contents_end = max(ends, default=data.vaddr) if self.sections else data.vaddr + data.filesz
        if len(loads) != 3:
            self.fault(f"{len(loads)} loadable segments: the NRO holds three, text (R-X), ro (R--) and data (RW-)")
        expected = 0
        for i, (s, name, flags) in enumerate(zip(loads, nro.SEGMENT_NAMES, SEGMENT_FLAGS)):
            what = f"loadable segment {i} ({name}) at 0x{s.vaddr:x}"
            if s.flags != flags:
                self.fault(f"{what} is {flag_text(s.flags)}: the loader maps {name} {flag_text(flags)}")
            if s.vaddr % nro.PAGE:
                self.fault(f"{what} is not page-aligned (0x{nro.PAGE:x}): the NRO's segments are")
            elif s.vaddr != expected:
                self.fault(f"{what} does not start where the one before ends, at 0x{expected:x}: the NRO's "
                           "segments follow each other")
            if s.offset + s.filesz > len(self.data):
                self.fault(f"{what} reaches 0x{s.offset + s.filesz:x} in the file, which ends at 0x{len(self.data):x}: "
                           "the file is cut short")
            if i < 2 and s.memsz > nro.page_up(s.filesz):
                self.fault(f"{what} takes 0x{s.memsz:x} bytes of memory with 0x{s.filesz:x} in the file: the NRO "
                           "gives only the data segment memory beyond its contents")
            expected = s.vaddr + nro.page_up(s.filesz)

    def dynamic_tags(self) -> list[tuple[int, int]] | None:
        raw = self.facts.read(self.facts.dynamic, self.dynamic_size)
        if raw is None:
            self.fault(f"the dynamic section at 0x{self.facts.dynamic:x} is not inside a loadable segment")
            return None
        if not self.facts.writable(self.facts.dynamic, self.dynamic_size):
            self.fault(f"the dynamic section at 0x{self.facts.dynamic:x} is not in the data segment")
        tags = []
        for tag, value in DYN_ENTRY.iter_unpack(raw[:len(raw) - len(raw) % DYN_ENTRY.size]):
            if tag == DT_NULL:
                return tags
            tags.append((tag, value))
        self.fault(f"the dynamic section at 0x{self.facts.dynamic:x} does not end with DT_NULL: the relocator "
                   "reads past it")
        return tags

    def check_dynamic(self) -> dict[int, int] | None:
        if self.facts.dynamic is None:
            self.fault("no dynamic section (PT_DYNAMIC): the start-up code finds its relocations there; link "
                       "with -pie")
            return None
        tags = self.dynamic_tags()
        if tags is None:
            return None
        strtab = dict(tags).get(DT_STRTAB)
        for tag, value in tags:
            if tag == DT_NEEDED:
                name = self.string_at(strtab, value)
                self.fault(f"needs the shared library {name}: the console's loader loads none")
        if not dict(tags).get(DT_FLAGS_1, 0) & DF_1_PIE:
            self.fault("not marked a position-independent executable (DF_1_PIE in DT_FLAGS_1): link with -pie, "
                       "not -shared")
        return dict(tags)

    def string_at(self, strtab: int | None, offset: int) -> str:
        for s in self.facts.loads if strtab is not None else []:
            if s.vaddr <= strtab + offset < s.vaddr + s.filesz:
                start = s.offset + strtab + offset - s.vaddr
                end = self.data.find(b"\0", start, s.offset + s.filesz)
                if end >= 0:
                    return self.data[start:end].decode("utf-8", "replace")
        return f"at offset {offset} of the dynamic strings"

    def table(self, tags: dict[int, int], start_tag: int, size_tag: int, name: str) -> tuple[int, bytes] | None:
        if start_tag not in tags or not tags.get(size_tag):
            return None
        start, size = tags[start_tag], tags[size_tag]
        raw = self.facts.read(start, size)
        if raw is None:
            self.fault(f"{name} names 0x{size:x} bytes at 0x{start:x}, outside the image's segments")
            return None
        return start, raw

    def relocation_text(self, addr: int, info: int) -> str:
        kind, sym = info & 0xFFFFFFFF, info >> 32
        text = f"{RELOCATION_NAMES.get(kind, f'relocation type {kind}')} at {self.where(addr)}"
        if sym:
            dynsym = self.elf.get_section_by_name(".dynsym")
            name = dynsym.get_symbol(sym).name if dynsym is not None and sym < dynsym.num_symbols() else f"#{sym}"
            text += f" against {name}"
        return text

    def check_target(self, addr: int, what: str) -> None:
        if not self.facts.writable(addr, 8):
            self.fault(f"{what} writes outside the data segment, the only one mapped writable: the program "
                       "faults before main")

    def check_relocations(self, tags: dict[int, int]) -> None:
        counts: dict[str, int] = {}
        for tag, size, name in ((DT_RELAENT, RELA_ENTRY.size, "DT_RELAENT"), (DT_RELRENT, 8, "DT_RELRENT")):
            if tag in tags and tags[tag] != size:
                self.fault(f"{name} is {tags[tag]}: the relocator reads entries of {size} bytes")

        rela = self.table(tags, DT_RELA, DT_RELASZ, "DT_RELA")
        applied = range(0)
        if rela is not None:
            start, raw = rela
            applied = range(start, start + len(raw))
            for offset, info, _ in RELA_ENTRY.iter_unpack(raw[:len(raw) - len(raw) % RELA_ENTRY.size]):
                kind = info & 0xFFFFFFFF
                name = RELOCATION_NAMES.get(kind, f"type {kind}")
                counts[name] = counts.get(name, 0) + 1
                if kind not in APPLIED_RELOCATIONS:
                    self.fault(f"{self.relocation_text(offset, info)}: the relocator applies R_AARCH64_RELATIVE and "
                               "R_AARCH64_NONE alone and ends the program at any other type")
                elif kind == R_AARCH64_RELATIVE:
                    self.check_target(offset, self.relocation_text(offset, info))

        # Tables the relocator never reads: what is in them is never applied.
        pltrel_size = REL_ENTRY.size if tags.get(DT_PLTREL) == DT_REL else RELA_ENTRY.size
        for start_tag, size_tag, name, entry in ((DT_JMPREL, DT_PLTRELSZ, "DT_JMPREL", pltrel_size),
                                                 (DT_REL, DT_RELSZ, "DT_REL", REL_ENTRY.size)):
            found = self.table(tags, start_tag, size_tag, name)
            if found is None:
                continue
            start, raw = found
            for i in range(len(raw) // entry):
                if start + i * entry in applied:
                    continue
                offset, info = REL_ENTRY.unpack_from(raw, i * entry)
                counts["never applied"] = counts.get("never applied", 0) + 1
                self.fault(f"{self.relocation_text(offset, info)} is in the table of {name}, which the relocator "
                           "never reads: it is never applied")

        relr = self.table(tags, DT_RELR, DT_RELRSZ, "DT_RELR")
        if relr is not None:
            addresses = relr_addresses(relr[1])
            counts["R_AARCH64_RELATIVE (packed)"] = len(addresses)
            for addr in addresses:
                self.check_target(addr, f"the packed relative relocation at {self.where(addr)}")
        self.facts.relocations = counts

    def check_symbols(self) -> None:
        undefined = set()
        for s in self.symbols(".dynsym")[1:]:
            if s["st_shndx"] == "SHN_UNDEF":
                undefined.add(s.name)
                bind = s["st_info"]["bind"].removeprefix("STB_").lower()
                self.fault(f"the dynamic symbol {s.name} ({bind}) is undefined: the console's loader resolves no "
                           "symbols")
        for s in self.symbols(".symtab")[1:]:
            if s["st_shndx"] == "SHN_UNDEF" and s["st_info"]["bind"] == "STB_GLOBAL" and s.name not in undefined:
                undefined.add(s.name)
                self.fault(f"the symbol {s.name} is left undefined by the link")
        self.facts.undefined = len(undefined)

    def check_thread_pointer(self) -> None:
        # Data in code (literal pools, tables) is marked by $d mapping symbols, code by $x.
        mapping = sorted((s["st_value"], s.name[1]) for s in self.symbols(".symtab")
                         if s.name[:2] in ("$d", "$x") and s.name[2:3] in ("", "."))
        addresses = [a for a, _ in mapping]
        needle = struct.pack("<I", MRS_TPIDR_EL0)[1:]
        for s in self.facts.loads:
            if not s.flags & PF_X:
                continue
            code = self.data[s.offset:s.offset + s.filesz]
            self.facts.words += len(code) // 4
            at = code.find(needle)
            while at >= 0:
                start = at - 1
                word = int.from_bytes(code[start:start + 4], "little") if start >= 0 and start % 4 == 0 else 0
                if word & ~MRS_REGISTER_MASK == MRS_TPIDR_EL0:
                    addr = s.vaddr + start
                    i = bisect.bisect_right(addresses, addr) - 1
                    if i < 0 or mapping[i][1] != "d":
                        self.facts.thread_pointer_reads += 1
                        self.fault(f"mrs x{word & MRS_REGISTER_MASK}, tpidr_el0 at {self.where(addr)} reads the "
                                   "hardware thread pointer, which holds nothing of the program's on the console: "
                                   "thread-local data is reached through tpidrro_el0 (-mtp=soft)")
                at = code.find(needle, at + 1)


def build_id(elf: ELFFile) -> bytes:
    """The linker's build id (its GNU note), which the packer copies into the NRO header."""
    for s in elf.iter_sections():
        if s["sh_type"] == "SHT_NOTE":
            for note in s.iter_notes():
                if note["n_type"] == "NT_GNU_BUILD_ID" and note["n_name"] == "GNU":
                    return bytes.fromhex(note["n_desc"])
    return b""


def relr_addresses(raw: bytes) -> list[int]:
    """The addresses a packed relative table relocates: an even entry is an address, an odd one a
    bitmap of the 63 words after the last address."""
    out: list[int] = []
    base = 0
    for (entry,) in struct.iter_unpack("<Q", raw[:len(raw) - len(raw) % 8]):
        if entry & 1 == 0:
            out.append(entry)
            base = entry + 8
        else:
            bits = entry >> 1
            out += [base + 8 * i for i in range(63) if bits >> i & 1]
            base += 63 * 8
    return out


# The NRO -------------------------------------------------------------------------------------------

class NroCheck:
    def __init__(self, path: Path, elf: ElfFacts, version: str | None, budget: int):
        self.path = path
        self.data = path.read_bytes()
        self.elf = elf
        self.version = version
        self.budget = budget
        self.diagnostics: list[str] = []
        self.summary = ""
        self.control = ""

    def fault(self, text: str) -> None:
        self.diagnostics.append(f"{self.path}: {text}")

    def run(self) -> None:
        data = self.data
        if len(data) < nro.HEADER_END:
            self.fault(f"{len(data)} bytes: too short for the NRO header, which ends at 0x{nro.HEADER_END:x}")
            return
        header = nro.Header.parse(data)
        if header.magic != nro.MAGIC:
            self.fault(f"at 0x{nro.HEADER_OFFSET:x}, the NRO header's magic is {header.magic!r}, not {nro.MAGIC!r}")
            return
        if not self.check_segments(header):
            return
        self.compare_with_elf(header)
        self.check_entry(header)
        self.check_mod0(header)
        self.check_assets(header)
        total = sum(size for _, size in header.segments) + header.bss_size
        parts = ", ".join(f"{n} 0x{s:x}" for n, (_, s) in zip(nro.SEGMENT_NAMES, header.segments))
        self.summary = (f"{parts}, bss 0x{header.bss_size:x}: {total} bytes, {total // 1024} KiB of the "
                        f"{self.budget // 1024} KiB budget" + self.control)
        if total > self.budget:
            self.fault(f"text + ro + data + bss take {total} bytes ({parts}, bss 0x{header.bss_size:x}), over the "
                       f"budget of {self.budget} bytes")

    def check_segments(self, header: nro.Header) -> bool:
        """The segments' placement; False where it is too broken to read the image."""
        ok = True
        expected = 0
        for name, (off, size) in zip(nro.SEGMENT_NAMES, header.segments):
            if off % nro.PAGE or size % nro.PAGE:
                self.fault(f"the header puts {name} at 0x{off:x}, 0x{size:x} bytes: not page-aligned (0x{nro.PAGE:x})")
            if off != expected:
                self.fault(f"the header puts {name} at 0x{off:x}, not right after the segment before it, at "
                           f"0x{expected:x}")
            expected = off + size
        if header.bss_size % nro.PAGE:
            self.fault(f"the header's bss size 0x{header.bss_size:x} is not page-aligned")
        if header.size != expected:
            self.fault(f"the header's image size is 0x{header.size:x}, its segments end at 0x{expected:x}")
        if max(header.size, expected) > len(self.data):
            self.fault(f"the header's image ends at 0x{max(header.size, expected):x}, past the end of the file "
                       f"(0x{len(self.data):x})")
            ok = False
        return ok

    def compare_with_elf(self, header: nro.Header) -> None:
        loads = self.elf.loads
        if len(loads) < 3:
            return
        stale = []
        for name, (off, size), load in zip(nro.SEGMENT_NAMES, header.segments, loads):
            if off != load.vaddr or size != nro.page_up(load.filesz):
                self.fault(f"the header puts {name} at 0x{off:x}, 0x{size:x} bytes; the ELF's segment is at "
                           f"0x{load.vaddr:x}, 0x{nro.page_up(load.filesz):x} bytes when page-aligned")
                continue
            mine = bytearray(self.data[off:off + load.filesz])
            theirs = bytearray(self.elf.data[load.offset:load.offset + load.filesz])
            if name == "text":  # the packer writes its header there
                mine[nro.HEADER_OFFSET:nro.HEADER_END] = theirs[nro.HEADER_OFFSET:nro.HEADER_END]
            if mine != theirs:
                stale.append(name)
        bss = nro.bss_size(loads[2].memsz, loads[2].filesz)
        if header.bss_size != bss:
            self.fault(f"the header's bss size is 0x{header.bss_size:x}; the ELF's data segment needs 0x{bss:x}")
        if self.elf.build_id and header.build_id.rstrip(b"\0") != self.elf.build_id[:32].rstrip(b"\0"):
            stale.append("build id")
        if stale:
            self.fault(f"its {', '.join(stale)} {'is' if len(stale) == 1 else 'are'} not the ELF's: not made from this "
                       "velkor.elf (made before the last link?)")

    def check_entry(self, header: nro.Header) -> None:
        # The loader jumps to the image's first word, which must branch over the header to the code.
        word = struct.unpack_from("<I", self.data, 0)[0]
        text_size = header.segments[0][1]
        if word & 0xFC000000 != 0x14000000:
            self.fault(f"the image's first word 0x{word:08x} is not a branch: the loader starts there, and the "
                       f"header follows at 0x{nro.HEADER_OFFSET:x}")
            return
        target = ((word & 0x3FFFFFF) ^ 0x2000000) - 0x2000000
        target *= 4
        if not nro.HEADER_END <= target < text_size:
            self.fault(f"the entry branches to {target:#x}, not to code after the header "
                       f"(0x{nro.HEADER_END:x} to 0x{text_size:x})")

    def check_mod0(self, header: nro.Header) -> None:
        at = nro.START.unpack_from(self.data, 0)[1]
        where = f"the module header (MOD0) the image names at 0x{at:x}"
        if at % 4 or at + nro.Mod0.LAYOUT.size > header.size:
            self.fault(f"{where} is not within the image (0x{header.size:x} bytes) on a word boundary")
            return
        m = nro.Mod0.parse(self.data, at)
        if m.magic != nro.MOD0_MAGIC:
            self.fault(f"{where} has the magic {m.magic!r}, not {nro.MOD0_MAGIC!r}: the relocator does nothing, "
                       "the bss is not cleared")
            return
        data_start = header.segments[2][0]
        image_end = header.size
        memory_end = header.size + header.bss_size

        def inside(name: str, start: int, end: int, low: int, high: int, what: str) -> bool:
            if not low <= at + start <= at + end <= high:
                self.fault(f"{where}: its {name} {at + start:#x} to {at + end:#x} "
                           f"is not {what} (0x{low:x} to 0x{high:x})")
                return False
            return True

        dynamic = at + m.dynamic
        if not data_start <= dynamic < image_end:
            self.fault(f"{where}: its dynamic section at {dynamic:#x} is not in the data segment (0x{data_start:x} "
                       f"to 0x{image_end:x})")
        elif self.elf.dynamic is not None and dynamic != self.elf.dynamic:
            self.fault(f"{where}: its dynamic section at 0x{dynamic:x} is not the ELF's, at 0x{self.elf.dynamic:x}")
        contents_end = self.elf.data_contents_end
        if inside("bss", m.bss_start, m.bss_end, data_start, memory_end, "in the data segment's memory") and \
                contents_end is not None:
            if at + m.bss_start < contents_end:
                self.fault(f"{where}: its bss starts at 0x{at + m.bss_start:x}, inside the data segment's contents "
                           f"(to 0x{contents_end:x}), which the start-up code would clear")
        inside("unwind index (.eh_frame_hdr)", m.eh_frame_hdr_start, m.eh_frame_hdr_end, 0, image_end, "in the image")
        if m.got_magic == nro.LNY0_MAGIC and m.relro_magic == nro.LNY1_MAGIC:
            inside("global offset table", m.got_start, m.got_end, data_start, image_end, "in the data segment")
            if inside("read-only-after-relocation range", m.relro_start, m.relro_end, data_start, image_end,
                      "in the data segment") and ((at + m.relro_start) % nro.PAGE or (at + m.relro_end) % nro.PAGE):
                self.fault(f"{where}: its read-only-after-relocation range 0x{at + m.relro_start:x} to "
                           f"0x{at + m.relro_end:x} is not page-aligned: the start-up code cannot protect it and "
                           "ends the program")

    def check_assets(self, header: nro.Header) -> None:
        at = header.size
        where = f"the assets section at 0x{at:x}"
        if len(self.data) < at + nro.AssetHeader.LAYOUT.size:
            self.fault(f"no assets section after the image (at 0x{at:x}): the control data, with the title and the "
                       "version, is missing")
            return
        assets = nro.AssetHeader.parse(self.data, at)
        if assets.magic != nro.ASSET_MAGIC or assets.version != 0:
            self.fault(f"{where} has the magic {assets.magic!r}, version {assets.version}: not {nro.ASSET_MAGIC!r}, "
                       "version 0")
            return
        room = len(self.data) - at
        for name, (off, size) in zip(nro.ASSET_NAMES, assets.sections):
            if size and not nro.AssetHeader.LAYOUT.size <= off <= off + size <= room:
                self.fault(f"{where}: its {name} at +0x{off:x}, 0x{size:x} bytes, is not within the section "
                           f"(0x{nro.AssetHeader.LAYOUT.size:x} to 0x{room:x})")
        off, size = assets.sections[1]
        if size != nro.NACP_SIZE:
            self.fault(f"{where}: its control data (NACP) is {size} bytes, not {nro.NACP_SIZE}")
            return
        if off + size > room:
            return
        self.check_nacp(self.data[at + off:at + off + size], at + off)

    def check_nacp(self, nacp: bytes, at: int) -> None:
        where = f"the control data (NACP) at 0x{at:x}"
        names = [nro.nacp_name(nacp, i) for i in range(nro.NACP_LANGUAGES)]
        first = nro.c_string(names[0])
        if first != TITLE:
            self.fault(f"{where}: the title is {first if first is not None else names[0][:16]!r}, not {TITLE!r}")
        # The other languages' entries, where filled, say the same; one line for each other title.
        others: dict[str, list[str]] = {}
        for i, raw in enumerate(names[1:], 1):
            name = nro.c_string(raw)
            if raw[:1] != b"\0" and name != TITLE:
                others.setdefault(repr(name if name is not None else raw[:16]), []).append(str(i))
        for title, entries in others.items():
            self.fault(f"{where}: language entr{'y' if len(entries) == 1 else 'ies'} {', '.join(entries)} "
                       f"{'has' if len(entries) == 1 else 'have'} the title {title}, not {TITLE!r}")
        raw = nro.nacp_version(nacp)
        version = nro.c_string(raw)
        self.control = f"; titled {first!r}, version {version!r}"
        if self.version is not None and version != self.version:
            self.fault(f"{where}: the version is {version if version is not None else raw!r}, the project's is "
                       f"{self.version!r} (the project() line of CMakeLists.txt)")


def check(elf_path: Path, ovl_path: Path, version: str | None, budget: int = nro.BUDGET) -> StepResult:
    """Every fault of the pair, one a line. Raises Unusable where the ELF cannot be read."""
    try:
        elf = ElfCheck(elf_path)
        facts = elf.run()
        facts.build_id = build_id(elf.elf) if facts.loads else b""
    except READ_ERRORS as e:
        raise Unusable(f"{elf_path}: not a readable ELF file ({type(e).__name__}: {e})") from e
    image = NroCheck(ovl_path, facts, version, budget)
    image.run()
    relocations = ", ".join(f"{c} {n}" for n, c in sorted(facts.relocations.items())) or "no relocations"
    summary = (f"{elf_path} and {ovl_path}: {relocations}; {facts.undefined} undefined symbols; "
               f"{facts.thread_pointer_reads} reads of tpidr_el0 in {facts.words} code words; "
               f"{image.summary or 'the image not read'}: {len(elf.diagnostics) + len(image.diagnostics)} diagnostics")
    return StepResult("binary", elf.diagnostics + image.diagnostics, summary)
