#!/usr/bin/env python3
"""Packs a linked ELF as an NRO with its control data, as the console toolchain's packager does, for
the binary check's tests, which have no console toolchain: the first three loadable segments at
their addresses, each padded to a page, the header at 0x10, the bss the data segment needs beyond
its padded contents, then an assets section holding the control data (NACP) alone.

    tools/console/nro_pack.py ELF OUT [--title T] [--author A] [--version V] [--no-nacp]
"""

import argparse
import io
import sys
from pathlib import Path

import console_build as cb

if __name__ == "__main__" and not cb.import_or_reexec("elftools"):
    sys.exit("nro_pack: no python3 here has pyelftools (Debian: python3-pyelftools; tools/setup installs it)")

from elftools.elf.elffile import ELFFile  # noqa: E402

import nro  # noqa: E402
from binary_check import build_id  # noqa: E402


def nacp(title: str, author: str, version: str) -> bytes:
    """Control data with @p title and @p author in each language entry."""
    out = bytearray(nro.NACP_SIZE)
    for i in range(nro.NACP_LANGUAGES):
        at = i * nro.NACP_LANGUAGE_SIZE
        name, by = title.encode()[:nro.NACP_NAME_SIZE - 1], author.encode()[:nro.NACP_AUTHOR_SIZE - 1]
        out[at:at + len(name)] = name
        out[at + nro.NACP_NAME_SIZE:at + nro.NACP_NAME_SIZE + len(by)] = by
    v = version.encode()[:nro.NACP_DISPLAY_VERSION_SIZE - 1]
    out[nro.NACP_DISPLAY_VERSION:nro.NACP_DISPLAY_VERSION + len(v)] = v
    return bytes(out)


def pack(elf_bytes: bytes, control: bytes | None) -> bytes:
    elf = ELFFile(io.BytesIO(elf_bytes))
    loads = [s for s in elf.iter_segments() if s["p_type"] == "PT_LOAD"][:3]
    if len(loads) < 3:
        raise ValueError(f"{len(loads)} loadable segments: an NRO needs three")
    segments = [(s["p_vaddr"], nro.page_up(s["p_filesz"])) for s in loads]
    image = bytearray(max(off + size for off, size in segments))
    for s, (off, _) in zip(loads, segments):
        image[off:off + s["p_filesz"]] = s.data()
    bss = nro.bss_size(loads[2]["p_memsz"], loads[2]["p_filesz"])
    size = sum(s for _, s in segments)
    header = nro.Header(nro.MAGIC, 0, size, 0, segments, bss, build_id(elf)[:32])
    image[nro.HEADER_OFFSET:nro.HEADER_OFFSET + nro.Header.LAYOUT.size] = header.pack()
    # The assets follow the header's image size, whatever the segments say.
    image = image[:size].ljust(size, b"\0")
    if control is not None:
        first = nro.AssetHeader.LAYOUT.size
        image += nro.AssetHeader(nro.ASSET_MAGIC, 0, [(0, 0), (first, len(control)), (0, 0)]).pack() + control
    return bytes(image)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("elf", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--title", default="Velkor")
    parser.add_argument("--author", default="Velkor developers")
    parser.add_argument("--version", default="0.0.0")
    parser.add_argument("--no-nacp", action="store_true", help="no assets section")
    args = parser.parse_args()
    control = None if args.no_nacp else nacp(args.title, args.author, args.version)
    try:
        args.out.write_bytes(pack(args.elf.read_bytes(), control))
    except (OSError, ValueError) as e:
        print(f"nro_pack: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
