#!/usr/bin/python3
"""Builds the host's Traditional Chinese or Korean font: one face of a CJK
collection (Noto Sans CJK TC or KR), cut down to what that region's text
needs, so that every shared font fits in the console's shared-font memory
together; the whole collection is 19.5 MB, the memory 17 MiB.

    traditional  the Big5 character set (its ideographs, punctuation, symbols),
                 Bopomofo and its extension
    korean       every modern Hangul syllable, the Hangul jamo, and the KS X 1001
                 character set (its Hanja, punctuation, symbols)

and for both ASCII, Latin-1, general punctuation, CJK symbols and punctuation,
the full- and halfwidth forms, and the kana, which Japanese names take from
these fonts when the standard font is DejaVu Sans alone. Run with the system
python (it needs python3-fonttools):

    /usr/bin/python3 assets/fonts/make_regional.py REGION COLLECTION FACE OUTPUT

Each kept glyph is the face's own, drawn as from the collection: the outlines,
advances, the font's line metrics and bounding box are untouched. What the
host's rasteriser never reads goes: hinting, and the layout and vertical
tables. The output is the same on every run for the same inputs.
"""

import sys

from fontTools import subset
from fontTools.ttLib import TTFont

import font_output


def span(first, last):
    return set(range(first, last + 1))


def character_set(codec, leads, trails):
    """The code points of a double-byte character set, from Python's own codec tables."""
    found = set()
    for lead in leads:
        for trail in trails:
            try:
                text = bytes([lead, trail]).decode(codec)
            except UnicodeDecodeError:
                continue
            found.update(map(ord, text))
    return found


COMMON = (span(0x20, 0x7E) | span(0xA0, 0xFF) | span(0x2000, 0x206F) | span(0x3000, 0x30FF)
          | span(0xFF00, 0xFFEF))


def traditional():
    # Big5 as Python has it, and Microsoft's code page 950 for its few additions.
    big5 = set()
    for codec in ("big5", "cp950"):
        big5 |= character_set(codec, range(0x81, 0xFF), range(0x40, 0xFF))
    return COMMON | big5 | span(0x3100, 0x312F) | span(0x31A0, 0x31BF)


def korean():
    hangul = (span(0xAC00, 0xD7A3) | span(0x1100, 0x11FF) | span(0x3130, 0x318F) | span(0xA960, 0xA97F)
              | span(0xD7B0, 0xD7FF))
    return COMMON | hangul | character_set("euc_kr", range(0xA1, 0xFF), range(0xA1, 0xFF))


REGIONS = {"traditional": traditional, "korean": korean}


def build(region, collection_path, face, out_path):
    if region not in REGIONS:
        sys.exit(f"make_regional.py: no region {region!r}; one of {', '.join(REGIONS)}")
    # Bounding boxes as stored: the renderer reads the font's from head.
    font = TTFont(collection_path, fontNumber=int(face), recalcBBoxes=False, recalcTimestamp=False)
    options = subset.Options()
    options.hinting = False
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "BASE", "VORG", "vhea", "vmtx"]
    options.layout_features = []
    options.notdef_outline = True  # the missing-glyph shape, drawn for what no font has
    options.recalc_bounds = False
    options.recalc_timestamp = False
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=REGIONS[region]())
    subsetter.subset(font)
    names = font["name"]
    subset_name = names.getDebugName(4) + " (subset)"
    names.setName(subset_name, 1, 3, 1, 0x409)
    names.setName(subset_name, 4, 3, 1, 0x409)
    font_output.save(font, out_path)
    print(f"{out_path}: {len(font.getGlyphOrder())} glyphs, {len(font.getBestCmap())} code points "
          f"from face {face} of {collection_path}")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    build(*sys.argv[1:])
