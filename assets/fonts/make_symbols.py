#!/usr/bin/python3
"""Builds symbols.ttf, the extension font the host serves for the console's
button and pictogram glyphs in the private use area.

Every outline is drawn here from circles, rounded rectangles, polygons and
stroke-built letters. Run with the system python (it needs python3-fonttools):

    /usr/bin/python3 assets/fonts/make_symbols.py [OUTPUT]

The output is byte-identical on every run: fixed dates in head, fixed glyph
order, integer coordinates.
"""

import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.ttGlyphPen import TTGlyphPen

# Metrics scaled from DejaVu Sans (2048 units, ascent 1901, descent 483), so at
# the same stb_truetype pixel height one unit here is one DejaVu em-unit x 2.048
# and the glyphs line up with the text: cap height 729, x-height 547.
UNITS_PER_EM = 1000
ASCENT = 928
DESCENT = -236
CAP_HEIGHT = 729
X_HEIGHT = 547

# Round buttons: a little larger than the cap height, centred on it.
BUTTON_R = 410
BUTTON_CY = 365
SIDE_BEARING = 40

# head's created and modified dates stay fixed so the file is reproducible.
FIXED_TIME = timestampFromString("Mon Jan  1 00:00:00 2024")

# A glyph is a list of (contour, ink); ink +1 adds coverage, -1 cuts a hole.
# A contour is a list of (x, y, on_curve) points in any direction; the
# direction is fixed when the glyph is written.


# ---------------------------------------------------------------- geometry

def poly(points):
    return [(x, y, True) for x, y in points]


def arc(cx, cy, rx, ry, a0, a1):
    """Elliptical arc from angle a0 to a1 (degrees, anticlockwise when a1 > a0)
    as quadratic segments of at most 45 degrees, both ends on the curve."""
    n = max(1, math.ceil(abs(a1 - a0) / 45.0 - 1e-9))
    step = (a1 - a0) / n
    k = 1.0 / math.cos(math.radians(step / 2))
    pts = []
    for i in range(n + 1):
        a = math.radians(a0 + i * step)
        if i > 0:
            m = math.radians(a0 + (i - 0.5) * step)
            pts.append((cx + rx * k * math.cos(m), cy + ry * k * math.sin(m), False))
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a), True))
    return pts


def ellipse(cx, cy, rx, ry):
    return arc(cx, cy, rx, ry, 0, 360)[:-1]


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def rrect(x0, y0, x1, y1, r, rtl=None, rtr=None):
    """Rounded rectangle; r, rtl and rtr are radii or (rx, ry) pairs, rtl and
    rtr overriding the top corners (shoulder buttons)."""
    def radii(v):
        if v is None:
            v = r
        return v if isinstance(v, tuple) else (v, v)
    bl = br = radii(r)
    tl, tr = radii(rtl), radii(rtr)
    pts = []
    for (cx, cy, (rx, ry), a) in ((x1 - br[0], y0 + br[1], br, -90),
                                  (x1 - tr[0], y1 - tr[1], tr, 0),
                                  (x0 + tl[0], y1 - tl[1], tl, 90),
                                  (x0 + bl[0], y0 + bl[1], bl, 180)):
        if rx <= 0 or ry <= 0:
            pts.append((cx, cy, True))
        else:
            pts.extend(arc(cx, cy, rx, ry, a, a + 90))
    return pts


def rounded_poly(points, radius):
    """Polygon whose corners are rounded by one quadratic each, cut back
    `radius` along both edges (or less on short edges)."""
    n = len(points)
    out = []
    for i in range(n):
        px, py = points[i - 1]
        x, y = points[i]
        nx, ny = points[(i + 1) % n]
        d_in = math.hypot(x - px, y - py)
        d_out = math.hypot(nx - x, ny - y)
        r = min(radius, d_in / 2, d_out / 2)
        out.append((x + (px - x) * r / d_in, y + (py - y) * r / d_in, True))
        out.append((x, y, False))
        out.append((x + (nx - x) * r / d_out, y + (ny - y) * r / d_out, True))
    return out


def intersect(p1, p2, p3, p4):
    """Intersection of the lines p1-p2 and p3-p4."""
    x1, y1 = p1
    x2, y2 = p2
    x3, y3 = p3
    x4, y4 = p4
    d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4)
    a = x1 * y2 - y1 * x2
    b = x3 * y4 - y3 * x4
    return ((a * (x3 - x4) - (x1 - x2) * b) / d, (a * (y3 - y4) - (y1 - y2) * b) / d)


def stroke(points, width):
    """Outline of an open polyline of the given width: mitred joins, butt
    ends. The polyline must not cross itself."""
    h = width / 2.0

    def offset(a, b, side):
        dx, dy = b[0] - a[0], b[1] - a[1]
        ln = math.hypot(dx, dy)
        nx, ny = -dy / ln * side, dx / ln * side
        return (a[0] + nx * h, a[1] + ny * h), (b[0] + nx * h, b[1] + ny * h)

    sides = []
    for side in (1, -1):
        segs = [offset(points[i], points[i + 1], side) for i in range(len(points) - 1)]
        pts = [segs[0][0]]
        for s0, s1 in zip(segs, segs[1:]):
            pts.append(intersect(s0[0], s0[1], s1[0], s1[1]))
        pts.append(segs[-1][1])
        sides.append(pts)
    return poly(sides[0] + sides[1][::-1])


def move(glyph, dx, dy):
    return [([(x + dx, y + dy, on) for x, y, on in c], ink) for c, ink in glyph]


def cut(glyph):
    return [(c, -ink) for c, ink in glyph]


def ring(cx, cy, r, thickness):
    return [(circle(cx, cy, r), 1), (circle(cx, cy, r - thickness), -1)]


# ---------------------------------------------------------------- letters
# Each letter is drawn in the box (0, 0)-(w, h) with stroke weight t and
# returned as ink contours (outline +1, counters -1).

def diagonal_width(t, rise, run):
    """Horizontal width that gives a slanted stroke the weight t."""
    tx = t
    for _ in range(8):
        tx = t / math.sin(math.atan2(rise, run - tx))
    return tx


def letter_a(w, h, t):
    ta = t * 0.6  # flat apex
    tx = diagonal_width(t, h, w / 2 - ta / 2) * 1.05
    top_l, top_r = (w / 2 - ta / 2, h), (w / 2 + ta / 2, h)
    in_l = ((tx, 0), (top_l[0] + tx, h))
    in_r = ((w - tx, 0), (top_r[0] - tx, h))
    yb = h * 0.17
    tb = t * 0.78

    def on_l(y):
        return intersect(in_l[0], in_l[1], (0, y), (w, y))

    def on_r(y):
        return intersect(in_r[0], in_r[1], (0, y), (w, y))

    outline = poly([(0, 0), (tx, 0), on_l(yb), on_r(yb), (w - tx, 0), (w, 0), top_r, top_l])
    apex = intersect(in_l[0], in_l[1], in_r[0], in_r[1])
    counter = poly([on_l(yb + tb), on_r(yb + tb), apex])
    return [(outline, 1), (counter, -1)]


def letter_b(w, h, t):
    th = t * 0.82              # horizontal bars are lighter than the stem
    ym = h * 0.535             # waist, where the two bowls meet
    xw = w * 0.48              # where the bowls leave the straight bars
    ru = w * 0.93 - xw         # upper bowl is a little narrower
    rl = w - xw
    outline = poly([(0, 0), (0, h)])
    outline += arc(xw, (h + ym) / 2, ru, (h - ym) / 2, 90, -90)
    outline += arc(xw, ym / 2, rl, ym / 2, 90, -90)
    upper_top, upper_bot = h - th, ym + th / 2
    lower_top, lower_bot = ym - th / 2, th
    upper = poly([(t, upper_bot), (t, upper_top)])
    upper += arc(xw, (upper_top + upper_bot) / 2, ru - t * 0.95,
                 (upper_top - upper_bot) / 2, 90, -90)
    lower = poly([(t, lower_bot), (t, lower_top)])
    lower += arc(xw, (lower_top + lower_bot) / 2, rl - t * 0.95,
                 (lower_top - lower_bot) / 2, 90, -90)
    return [(outline, 1), (upper, -1), (lower, -1)]


def letter_r(w, h, t):
    th = t * 0.82
    ym = h * 0.42              # bottom of the bowl
    xw = w * 0.50
    rb = w * 0.94 - xw
    bowl_cy, bowl_ry = (h + ym) / 2, (h - ym) / 2
    # The leg leaves the bowl's underside and runs to the bottom right.
    theta = -62
    spring = (xw + rb * math.cos(math.radians(theta)),
              bowl_cy + bowl_ry * math.sin(math.radians(theta)))
    tx = diagonal_width(t, spring[1], w - spring[0]) * 1.02
    foot = (w - tx, 0)
    joint = intersect(foot, (spring[0] - tx, spring[1]), (0, ym), (w, ym))
    outline = poly([(0, 0), (0, h)])
    outline += arc(xw, bowl_cy, rb, bowl_ry, 90, theta)
    outline += poly([(w, 0), foot, joint, (t, ym), (t, 0)])
    bowl_top, bowl_bot = h - th, ym + th
    bowl = poly([(t, bowl_bot), (t, bowl_top)])
    bowl += arc(xw, (bowl_top + bowl_bot) / 2, rb - t * 0.95, (bowl_top - bowl_bot) / 2, 90, -90)
    return [(outline, 1), (bowl, -1)]


def letter_x(w, h, t):
    tx = diagonal_width(t, h, w) * 1.05
    a1, a2 = (0, 0), (w - tx, h)      # stroke / : left edge
    b1, b2 = (tx, 0), (w, h)          #            right edge
    c1, c2 = (w, 0), (tx, h)          # stroke \ : right edge
    d1, d2 = (w - tx, 0), (0, h)      #            left edge
    outline = poly([(0, 0), (tx, 0), intersect(b1, b2, d1, d2), (w - tx, 0), (w, 0),
                    intersect(c1, c2, b1, b2), (w, h), (w - tx, h),
                    intersect(a1, a2, c1, c2), (tx, h), (0, h), intersect(d1, d2, a1, a2)])
    return [(outline, 1)]


def letter_y(w, h, t):
    ts = t * 1.05
    yj = h * 0.44
    sl, sr = w / 2 - ts / 2, w / 2 + ts / 2
    tx = diagonal_width(t, h - yj, w / 2) * 1.0
    # Inner edge of the right arm: parallel to its outer edge, tx further in.
    crotch = intersect((w - tx, h), (sr - tx, yj), (w / 2, 0), (w / 2, h))
    outline = poly([(sl, 0), (sr, 0), (sr, yj), (w, h), (w - tx, h), crotch,
                    (tx, h), (0, h), (sl, yj)])
    return [(outline, 1)]


def letter_l(w, h, t):
    th = t * 0.86
    return [(poly([(0, 0), (w, 0), (w, th), (t, th), (t, h), (0, h)]), 1)]


def letter_z(w, h, t):
    th = t * 0.86
    tx = diagonal_width(t, h - 2 * th, w) * 1.05
    outline = poly([(0, h), (w, h), (w, h - th), (tx, th), (w, th), (w, 0), (0, 0), (0, th),
                    (w - tx, h - th), (0, h - th)])
    return [(outline, 1)]


def letter_s(w, h, t):
    # Two stacked elliptical arcs of the spine, offset by half the weight
    # on each side; the arcs meet tangentially in the middle.
    rx = (w - t) / 2
    ry = (h - t) / 4
    cx = w / 2
    cu = t / 2 + 3 * ry
    cl = t / 2 + ry
    o = t / 2
    top_end, bottom_end = 28, -152
    pts = arc(cx, cu, rx + o, ry + o, top_end, 270)
    pts += arc(cx, cl, rx - o, ry - o, 90, bottom_end)[1:]
    pts += arc(cx, cl, rx + o, ry + o, bottom_end, 90)
    pts += arc(cx, cu, rx - o, ry - o, 270, top_end)[1:]
    return [(pts, 1)]


LETTERS = {
    "A": (letter_a, 1.04),
    "B": (letter_b, 0.80),
    "R": (letter_r, 0.82),
    "X": (letter_x, 0.92),
    "Y": (letter_y, 0.96),
    "L": (letter_l, 0.68),
    "Z": (letter_z, 0.80),
    "S": (letter_s, 0.74),
}


def text(chars, cx, cy, h, t, gap=None):
    """Letters of height h and weight t, centred on (cx, cy)."""
    if gap is None:
        gap = t * 0.7
    widths = [LETTERS[c][1] * h for c in chars]
    total = sum(widths) + gap * (len(chars) - 1)
    x = cx - total / 2
    out = []
    for c, w in zip(chars, widths):
        out += move(LETTERS[c][0](w, h, t), x, cy - h / 2)
        x += w + gap
    return out


# ---------------------------------------------------------------- glyphs
# Each builder returns (glyph, ink width[, side bearing]); the glyph's ink
# starts at x = 0.

def filled_button(letter):
    r = BUTTON_R
    g = [(circle(r, BUTTON_CY, r), 1)]
    g += cut(text(letter, r, BUTTON_CY, 470, 108))
    return g, 2 * r


def outlined_button(letter):
    r = BUTTON_R
    g = ring(r, BUTTON_CY, r, 72)
    g += text(letter, r, BUTTON_CY, 420, 96)
    return g, 2 * r


def shoulder(letters, left, tall):
    if tall:
        w, y0, y1 = 1160, BUTTON_CY - BUTTON_R, BUTTON_CY + BUTTON_R
        big = (480, 520)
    else:
        w, y0, y1 = 1000, 0, 680
        big = (420, 440)
    small = 70
    shape = rrect(0, y0, w, y1, small, rtl=big if left else small, rtr=small if left else big)
    h = 420 if tall else 390
    # Letters move a little towards the flat side, away from the big curve.
    cx = w / 2 + (1 if left else -1) * w * 0.05
    cy = (y0 + y1) / 2 - (y1 - y0) * 0.05
    return [(shape, 1)] + cut(text(letters, cx, cy, h, 94)), w


def rail_button(letters):
    w, y0, y1 = 980, 20, 660
    shape = rrect(0, y0, w, y1, 160)
    return [(shape, 1)] + cut(text(letters, w / 2, (y0 + y1) / 2, 390, 88)), w


def dpad(arm):
    s = 2 * BUTTON_R
    a = s * 0.37                   # arm width
    t = 70                         # outline weight
    c = s / 2
    lo, hi = c - a / 2, c + a / 2

    def cross(e, inner_lo, inner_hi, closed=None):
        """Cross with arm ends at e and s - e, arms between inner_lo and
        inner_hi; the arm named `closed` is left out of the shape."""
        ends = {"up": [(inner_lo, s - e), (inner_hi, s - e)],
                "right": [(s - e, inner_hi), (s - e, inner_lo)],
                "down": [(inner_hi, e), (inner_lo, e)],
                "left": [(e, inner_lo), (e, inner_hi)]}
        corners = {"up": (inner_hi, inner_hi), "right": (inner_hi, inner_lo),
                   "down": (inner_lo, inner_lo), "left": (inner_lo, inner_hi)}
        pts = []
        for name in ("up", "right", "down", "left"):
            if name != closed:
                pts += ends[name]
            pts.append(corners[name])
        return pts

    outline = rounded_poly(cross(0, lo, hi), 40)
    hole = cross(t, lo + t, hi - t, closed=arm)
    g = [(outline, 1), (poly(hole), -1)]
    g = move(g, 0, BUTTON_CY - c)
    return g, s


def stick(letter):
    """Stick cap sitting in its socket, with an arrow pressing it down."""
    r = BUTTON_R
    cap = 275
    inner, outer = cap + 66, cap + 126
    cy = BUTTON_CY - BUTTON_R + outer
    g = [(circle(r, cy, cap), 1)]
    g += cut(text(letter, r, cy, 300, 88))
    # The socket: the lower part of a ring round the cap, with round ends.
    a0, a1 = 200, 340
    mid = (inner + outer) / 2
    end_r = (outer - inner) / 2
    ca, sa = math.cos(math.radians(a1)), math.sin(math.radians(a1))
    cb, sb = math.cos(math.radians(a0)), math.sin(math.radians(a0))
    socket = arc(r, cy, outer, outer, a0, a1)
    socket += arc(r + mid * ca, cy + mid * sa, end_r, end_r, a1, a1 + 180)[1:-1]
    socket += arc(r, cy, inner, inner, a1, a0)
    socket += arc(r + mid * cb, cy + mid * sb, end_r, end_r, a0 + 180, a0 + 360)[1:-1]
    g.append((socket, 1))
    tip = cy + cap + 40
    head, shaft = 120, 66
    g += [(poly([(r, tip), (r + 150, tip + head), (r + shaft / 2, tip + head),
                 (r + shaft / 2, tip + head + 64), (r - shaft / 2, tip + head + 64),
                 (r - shaft / 2, tip + head), (r - 150, tip + head)]), 1)]
    return g, 2 * r


def plus_button(with_bar):
    r = BUTTON_R
    g = ring(r, BUTTON_CY, r, 72)
    arm, t = 200, 96
    x, y = r, BUTTON_CY
    if with_bar:
        pts = [(x - t / 2, y + arm), (x + t / 2, y + arm), (x + t / 2, y + t / 2),
               (x + arm, y + t / 2), (x + arm, y - t / 2), (x + t / 2, y - t / 2),
               (x + t / 2, y - arm), (x - t / 2, y - arm), (x - t / 2, y - t / 2),
               (x - arm, y - t / 2), (x - arm, y + t / 2), (x - t / 2, y + t / 2)]
    else:
        pts = [(x - arm, y - t / 2), (x + arm, y - t / 2), (x + arm, y + t / 2),
               (x - arm, y + t / 2)]
    g.append((poly(pts), 1))
    return g, 2 * r


def info():
    r = BUTTON_R
    g = [(circle(r, BUTTON_CY, r), 1)]
    t = 116
    stem = rrect(r - t / 2, BUTTON_CY - 250, r + t / 2, BUTTON_CY + 90, 14)
    dot = circle(r, BUTTON_CY + 200, 70)
    g += [(stem, -1), (dot, -1)]
    return g, 2 * r


def warning():
    w, y0, y1 = 960, -30, 800
    tri = rounded_poly([(0, y0), (w, y0), (w / 2, y1)], 90)
    cx = w / 2
    # The bar narrows downwards and has a rounded top.
    top, bottom = 545, 255
    bar = poly([(cx - 36, bottom), (cx + 36, bottom)])
    bar += arc(cx, top, 64, 52, 0, 180)
    dot = circle(cx, 150, 66)
    return [(tri, 1), (bar, -1), (dot, -1)], w


def checkbox(checked):
    s = 740
    y0 = CAP_HEIGHT / 2 - s / 2
    g = [(rrect(0, y0, s, y0 + s, 120), 1), (rrect(80, y0 + 80, s - 80, y0 + s - 80, 50), -1)]
    if checked:
        pts = [(s * 0.22, y0 + s * 0.52), (s * 0.43, y0 + s * 0.30), (s * 0.79, y0 + s * 0.72)]
        g.append((stroke(pts, 118), 1))
    # Straight sides need a wider margin than round ones to keep clear of
    # their neighbours once pen positions are truncated.
    return g, s, 70


def notdef():
    w, h, t = 500, 700, 50
    return [(poly([(0, 0), (w, 0), (w, h), (0, h)]), 1),
            (poly([(t, t), (w - t, t), (w - t, h - t), (t, h - t)]), -1)], w


# (code point, what it shows, builder)
GLYPHS = [
    (0xE016, "info", info),
    (0xE079, "dpad_up", lambda: dpad("up")),
    (0xE07A, "dpad_down", lambda: dpad("down")),
    (0xE07B, "dpad_left", lambda: dpad("left")),
    (0xE07C, "dpad_right", lambda: dpad("right")),
    (0xE08A, "stick_l", lambda: stick("L")),
    (0xE08B, "stick_r", lambda: stick("R")),
    (0xE098, "box_empty", lambda: checkbox(False)),
    (0xE0A0, "button_a_outline", lambda: outlined_button("A")),
    (0xE0A1, "button_b_outline", lambda: outlined_button("B")),
    (0xE0A2, "button_x_outline", lambda: outlined_button("X")),
    (0xE0A3, "button_y_outline", lambda: outlined_button("Y")),
    (0xE0A4, "button_l", lambda: shoulder("L", True, False)),
    (0xE0A5, "button_r", lambda: shoulder("R", False, False)),
    (0xE0A6, "button_zl", lambda: shoulder("ZL", True, True)),
    (0xE0A7, "button_zr", lambda: shoulder("ZR", False, True)),
    (0xE0A8, "button_sl", lambda: rail_button("SL")),
    (0xE0A9, "button_sr", lambda: rail_button("SR")),
    (0xE0B5, "button_plus", lambda: plus_button(True)),
    (0xE0B6, "button_minus", lambda: plus_button(False)),
    (0xE0E0, "button_a", lambda: filled_button("A")),
    (0xE0E1, "button_b", lambda: filled_button("B")),
    (0xE0E2, "button_x", lambda: filled_button("X")),
    (0xE0E3, "button_y", lambda: filled_button("Y")),
    (0xE0F4, "box_checked", lambda: checkbox(True)),
    (0xE150, "warning", warning),
]


# ---------------------------------------------------------------- output

def signed_area(contour):
    s = 0.0
    for (x0, y0, _), (x1, y1, _) in zip(contour, contour[1:] + contour[:1]):
        s += x0 * y1 - x1 * y0
    return s / 2


def draw(glyph, pen, dx):
    for contour, ink in glyph:
        pts = [(round(x + dx), round(y), on) for x, y, on in contour]
        # Drop repeated points (rounding, joined arcs).
        clean = []
        for p in pts:
            if not clean or p[:2] != clean[-1][:2]:
                clean.append(p)
        while len(clean) > 1 and clean[0][:2] == clean[-1][:2]:
            clean.pop()
        # TrueType fills clockwise outlines; holes run the other way.
        if (signed_area(clean) > 0) == (ink > 0):
            clean.reverse()
        start = next(i for i, p in enumerate(clean) if p[2])
        clean = clean[start:] + clean[:start]
        pen.moveTo(clean[0][:2])
        offs = []
        for x, y, on in clean[1:]:
            if on:
                if offs:
                    pen.qCurveTo(*offs, (x, y))
                    offs = []
                else:
                    pen.lineTo((x, y))
            else:
                offs.append((x, y))
        if offs:
            pen.qCurveTo(*offs, clean[0][:2])
        pen.closePath()


def build(path):
    order = [".notdef"] + ["uni%04X" % cp for cp, _, _ in GLYPHS]
    cmap = {cp: "uni%04X" % cp for cp, _, _ in GLYPHS}
    outlines, advances = {}, {}
    for name, builder in [(".notdef", notdef)] + [("uni%04X" % cp, b) for cp, _, b in GLYPHS]:
        glyph, width, *bearing = builder()
        bearing = bearing[0] if bearing else SIDE_BEARING
        pen = TTGlyphPen(None)
        draw(glyph, pen, bearing)
        outlines[name] = pen.glyph()
        advances[name] = round(width) + 2 * bearing

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(outlines)
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({n: (advances[n], getattr(glyf[n], "xMin", 0)) for n in order})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT, lineGap=0)
    y_max = max(getattr(glyf[n], "yMax", 0) for n in order)
    y_min = min(getattr(glyf[n], "yMin", 0) for n in order)
    fb.setupNameTable({
        "familyName": "Velkor Symbols",
        "styleName": "Regular",
        "uniqueFontIdentifier": "Velkor Symbols Regular 1.000",
        "fullName": "Velkor Symbols Regular",
        "psName": "VelkorSymbols-Regular",
        "version": "Version 1.000",
        "description": "Controller button and pictogram glyphs for the Velkor overlay",
    })
    fb.setupOS2(
        version=4,
        achVendID="VLKR",
        usWeightClass=400,
        fsType=0,
        fsSelection=0x40 | 0x80,   # regular, use typo metrics
        sTypoAscender=ASCENT,
        sTypoDescender=DESCENT,
        sTypoLineGap=0,
        usWinAscent=max(ASCENT, y_max),
        usWinDescent=max(-DESCENT, -y_min),
        sxHeight=X_HEIGHT,
        sCapHeight=CAP_HEIGHT,
        usDefaultChar=0,
        ulUnicodeRange2=1 << (60 - 32),  # private use area
        ulCodePageRange1=1,
    )
    fb.setupPost(keepGlyphNames=True)
    fb.updateHead(created=FIXED_TIME, modified=FIXED_TIME, fontRevision=1.0)
    fb.save(path)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "symbols.ttf")
    build(out)
