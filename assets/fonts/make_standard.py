#!/usr/bin/python3
"""Builds the host's standard font with Japanese: DejaVu Sans, and for every
code point it lacks, the glyph of a Japanese face (IPAPGothic), in one face,
as the console's standard font covers Latin and Japanese in one.

DejaVu's glyphs, metrics and line height are kept untouched, so Latin text is
drawn exactly as from DejaVu Sans alone; both faces have 2048 units per em,
so the Japanese outlines are copied unscaled. Run with the system python (it
needs python3-fonttools):

    /usr/bin/python3 assets/fonts/make_standard.py LATIN JAPANESE OUTPUT

The output is the same on every run for the same inputs.
"""

import sys

from fontTools.ttLib import TTFont

import font_output


def merge(latin_path, japanese_path, out_path):
    # Bounding boxes as stored: the rasteriser reads them from the glyph headers.
    latin = TTFont(latin_path, recalcBBoxes=False, recalcTimestamp=False)
    japanese = TTFont(japanese_path, recalcBBoxes=False)
    if latin["head"].unitsPerEm != japanese["head"].unitsPerEm:
        sys.exit("make_standard.py: the two faces differ in units per em")

    latin_cmap = latin.getBestCmap()
    japanese_cmap = japanese.getBestCmap()
    glyf, hmtx = latin["glyf"], latin["hmtx"]
    source_glyf, source_hmtx = japanese["glyf"], japanese["hmtx"]
    order = list(latin.getGlyphOrder())
    renamed = {}  # the Japanese face's glyph name -> its name here

    def take(name):
        if name in renamed:
            return renamed[name]
        new = "ja." + name
        renamed[name] = new
        glyph = source_glyf[name]
        if glyph.isComposite():
            for component in glyph.components:
                component.glyphName = take(component.glyphName)
        glyf[new] = glyph
        hmtx[new] = source_hmtx[name]
        order.append(new)
        return new

    added = {cp: take(name) for cp, name in sorted(japanese_cmap.items()) if cp not in latin_cmap}
    latin.setGlyphOrder(order)
    glyf.glyphOrder = order

    # One Unicode table for every code point, DejaVu's and the added ones; the
    # rasteriser prefers it (format 12) over the others, which then go.
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_12
    table = cmap_format_12(12)
    table.platformID, table.platEncID, table.format, table.reserved, table.language = 3, 10, 12, 0, 0
    table.cmap = dict(latin_cmap)
    table.cmap.update(added)
    latin["cmap"].tables = [table]

    # Device metrics sized by the glyph count, which grows: they would be wrong,
    # and the rasteriser never reads them.
    for tag in ("hdmx", "LTSH", "VDMX"):
        if tag in latin:
            del latin[tag]
    latin["maxp"].numGlyphs = len(order)
    latin["head"].indexToLocFormat = 1
    names = latin["name"]
    names.setName("DejaVu Sans with IPAPGothic", 1, 3, 1, 0x409)
    names.setName("DejaVu Sans with IPAPGothic", 4, 3, 1, 0x409)
    font_output.save(latin, out_path)
    print(f"{out_path}: {len(order)} glyphs, {len(added)} code points from {japanese_path}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    merge(*sys.argv[1:])
