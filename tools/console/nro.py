"""The layouts of what the console loads an overlay from: the NRO image, its module header (MOD0),
its assets section and the control data (NACP) in it. All little-endian. The binary check reads
them; the test's packer writes them.
"""

import struct
from dataclasses import dataclass

PAGE = 0x1000

# The most Velkor's image may take in memory: text + ro + data + bss. Today's is 0x61000 bytes (text
# 0x47000, ro 0x11000, data 0x4000, bss 0x5000: 388 KiB); the budget gives it about twice that, so
# that ordinary growth passes while a doubling (a library pulled in, a table or a font compiled into
# the binary) stops the build until someone looks.
BUDGET = 768 * 1024


def page_up(n: int) -> int:
    return (n + PAGE - 1) & ~(PAGE - 1)


def bss_size(memsz: int, filesz: int) -> int:
    """The bss the NRO gives a data segment: its memory beyond its contents padded to a page."""
    padded = page_up(filesz)
    return page_up(memsz - padded) if memsz > padded else 0


# The image starts with the entry's first instruction and the offset of the module header; the
# NRO header follows at 0x10 and the code resumes at 0x80, which the entry branches to.
START = struct.Struct("<II8s")
HEADER_OFFSET = 0x10
MAGIC = b"NRO0"
HEADER_END = 0x80
SEGMENT_NAMES = ("text", "ro", "data")


@dataclass
class Header:
    magic: bytes
    version: int
    size: int  # of the image: the three segments
    flags: int
    segments: list[tuple[int, int]]  # (file offset, size) of text, ro and data
    bss_size: int
    build_id: bytes

    LAYOUT = struct.Struct("<4sIII6III32s32s")

    @classmethod
    def parse(cls, data: bytes, at: int = HEADER_OFFSET) -> "Header":
        f = cls.LAYOUT.unpack_from(data, at)
        return cls(f[0], f[1], f[2], f[3], [(f[4], f[5]), (f[6], f[7]), (f[8], f[9])], f[10], f[12])

    def pack(self) -> bytes:
        flat = [n for seg in self.segments for n in seg]
        return self.LAYOUT.pack(self.magic, self.version, self.size, self.flags, *flat, self.bss_size, 0,
                                self.build_id, b"")


# The module header the start-up code's relocator reads: every offset is from the header itself.
MOD0_MAGIC = b"MOD0"
LNY0_MAGIC = b"LNY0"
LNY1_MAGIC = b"LNY1"


@dataclass
class Mod0:
    magic: bytes
    dynamic: int
    bss_start: int
    bss_end: int
    eh_frame_hdr_start: int
    eh_frame_hdr_end: int
    got_magic: bytes
    got_start: int
    got_end: int
    relro_magic: bytes
    relro_start: int
    relro_end: int

    LAYOUT = struct.Struct("<4s5i4x4s2i4s2i")

    @classmethod
    def parse(cls, data: bytes, at: int) -> "Mod0":
        return cls(*cls.LAYOUT.unpack_from(data, at))


# The assets section after the image: a header, then the icon, the control data and the RomFS, each
# at an offset from the header's start.
ASSET_MAGIC = b"ASET"
ASSET_NAMES = ("icon", "nacp", "romfs")


@dataclass
class AssetHeader:
    magic: bytes
    version: int
    sections: list[tuple[int, int]]  # (offset, size) of the icon, the control data and the RomFS

    LAYOUT = struct.Struct("<4sI6Q")

    @classmethod
    def parse(cls, data: bytes, at: int) -> "AssetHeader":
        f = cls.LAYOUT.unpack_from(data, at)
        return cls(f[0], f[1], [(f[2], f[3]), (f[4], f[5]), (f[6], f[7])])

    def pack(self) -> bytes:
        return self.LAYOUT.pack(self.magic, self.version, *[n for s in self.sections for n in s])


# The control data: sixteen language entries (a name and an author each, NUL-terminated UTF-8),
# then the rest of the application's properties, the display version among them.
NACP_SIZE = 0x4000
NACP_LANGUAGES = 16
NACP_NAME_SIZE = 0x200
NACP_AUTHOR_SIZE = 0x100
NACP_LANGUAGE_SIZE = NACP_NAME_SIZE + NACP_AUTHOR_SIZE
NACP_DISPLAY_VERSION = 0x3060
NACP_DISPLAY_VERSION_SIZE = 0x10


def c_string(field: bytes) -> str | None:
    """The NUL-terminated UTF-8 text of a fixed field; None where it has no NUL or is not UTF-8."""
    end = field.find(b"\0")
    if end < 0:
        return None
    try:
        return field[:end].decode("utf-8")
    except UnicodeDecodeError:
        return None


def nacp_name(nacp: bytes, language: int) -> bytes:
    at = language * NACP_LANGUAGE_SIZE
    return nacp[at:at + NACP_NAME_SIZE]


def nacp_version(nacp: bytes) -> bytes:
    return nacp[NACP_DISPLAY_VERSION:NACP_DISPLAY_VERSION + NACP_DISPLAY_VERSION_SIZE]
