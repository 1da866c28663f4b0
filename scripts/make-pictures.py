#!/usr/bin/env python3
"""Draws the program's pictures (status balls, toolbar glyphs, application icon) as RGBA PNGs.

Standard library only. Run from anywhere; writes into resources/ beside this script's folder:
    python3 scripts/make-pictures.py
The output is committed, so building never needs this script.
"""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
SS = 4  # supersampling per axis


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) floats 0..1."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes(max(0, min(255, int(round(v * 255)))) for v in (r, g, b, a))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def render(size, shade):
    """shade(x, y) -> (r, g, b, a) straight alpha, coordinates in a 16-unit square; averaged over
    SS*SS samples per pixel with premultiplied alpha."""
    k = 16.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) * k
                    y = (py + (sy + 0.5) / SS) * k
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                row.append((acc[0] / n / a, acc[1] / n / a, acc[2] / n / a, a))
            else:
                row.append((0.0, 0.0, 0.0, 0.0))
        rows.append(row)
    return rows


def over(top, bottom):
    """Composites straight-alpha colour top over bottom."""
    ta, ba = top[3], bottom[3]
    a = ta + ba * (1 - ta)
    if a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    return tuple((top[i] * ta + bottom[i] * ba * (1 - ta)) / a for i in range(3)) + (a,)


CLEAR = (0.0, 0.0, 0.0, 0.0)


def norm(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


LIGHT = norm((-1.0, -1.1, 1.6))  # from the upper left, in front
HALF = norm((LIGHT[0], LIGHT[1], LIGHT[2] + 1.0))


def ball(base, cx=8.0, cy=8.0, radius=7.4):
    """A glossy ball lit from the upper left: diffuse shading, a dark rim and a white highlight."""

    def shade(x, y):
        dx, dy = (x - cx) / radius, (y - cy) / radius
        d2 = dx * dx + dy * dy
        if d2 > 1.0:
            return CLEAR
        nz = math.sqrt(1.0 - d2)
        diffuse = max(0.0, dx * LIGHT[0] + dy * LIGHT[1] + nz * LIGHT[2])
        light = 0.30 + 0.85 * diffuse
        col = [min(1.0, c * light) for c in base]
        # Darker rim so the ball reads on light and dark backgrounds.
        rim = max(0.0, (math.sqrt(d2) - 0.86) / 0.14)
        col = [c * (1 - 0.45 * rim) for c in col]
        shine = max(0.0, dx * HALF[0] + dy * HALF[1] + nz * HALF[2]) ** 30
        col = [c + (1 - c) * min(1.0, shine * 1.2) for c in col]
        return (col[0], col[1], col[2], 1.0)

    return shade


# ---- glyphs (button pictures, drawn in a 16-unit square) ----


def seg_dist(x, y, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - ax - t * vx, y - ay - t * vy)


def in_triangle(x, y, p, q, r):
    def side(a, b):
        return (x - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (y - b[1])

    d1, d2, d3 = side(p, q), side(q, r), side(r, p)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def in_rect(x, y, x0, y0, x1, y1):
    return x0 <= x < x1 and y0 <= y < y1


def grey_out(shade):
    """The disabled look: desaturated, lighter and half transparent."""

    def g(x, y):
        r, gg, b, a = shade(x, y)
        lum = 0.3 * r + 0.59 * gg + 0.11 * b
        v = 0.45 + 0.30 * lum
        return (v, v, v, a * 0.75)

    return g


def retry_glyph():
    """Two curved arrows chasing each other clockwise round a circle: one over the top with its
    head at the right, one under the bottom with its head at the left."""
    cx, cy, rad, width = 8.0, 8.0, 5.0, 1.9
    body = (0.10, 0.45, 0.80)
    edge = (0.05, 0.25, 0.50)
    # Each arrow's arc, in screen angles (clockwise from the right), and its head at the arc's end.
    arcs = [(math.radians(196), math.radians(312)), (math.radians(16), math.radians(132))]
    heads = []
    for _, end in arcs:
        px, py = cx + rad * math.cos(end), cy + rad * math.sin(end)
        rx, ry = math.cos(end), math.sin(end)  # outwards
        tx, ty = -math.sin(end), math.cos(end)  # the way it turns
        heads.append(
            [(px + 2.8 * rx, py + 2.8 * ry), (px - 2.8 * rx, py - 2.8 * ry), (px + 3.6 * tx, py + 3.6 * ty)]
        )

    def on_arc(angle, start, end):
        return (angle - start) % (2 * math.pi) <= (end - start) % (2 * math.pi)

    def shade(x, y):
        angle = math.atan2(y - cy, x - cx)
        dr = abs(math.hypot(x - cx, y - cy) - rad)
        arc = dr <= width / 2 and any(on_arc(angle, a0, a1) for a0, a1 in arcs)
        head = any(in_triangle(x, y, *h) for h in heads)
        if arc or head:
            t = (y - 2) / 12.0
            col = tuple(body[i] * (1.15 - 0.4 * t) for i in range(3))
            if arc and not head and dr > width / 2 - 0.45:
                col = edge
            return col + (1.0,)
        return CLEAR

    return shade


def printer_glyph():
    """A printer: white sheet on top, grey body, sheet coming out at the front."""

    def shade(x, y):
        if in_rect(x, y, 4.0, 1.0, 12.0, 6.0):  # sheet waiting at the back
            if x < 4.7 or x >= 11.3 or y < 1.7:
                return (0.35, 0.35, 0.35, 1.0)
            return (1.0, 1.0, 1.0, 1.0)
        if in_rect(x, y, 1.0, 5.5, 15.0, 12.5):  # body
            if x < 1.7 or x >= 14.3 or y < 6.2 or y >= 11.8:
                return (0.20, 0.20, 0.22, 1.0)
            if in_rect(x, y, 11.5, 7.3, 13.0, 8.5):  # lamp
                return (0.20, 0.75, 0.25, 1.0)
            t = (y - 5.5) / 7.0
            v = 0.78 - 0.25 * t
            return (v, v, v + 0.03, 1.0)
        if in_rect(x, y, 4.0, 10.0, 12.0, 15.0):  # printed sheet at the front
            if x < 4.7 or x >= 11.3 or y >= 14.3:
                return (0.35, 0.35, 0.35, 1.0)
            if in_rect(x, y, 5.5, 12.0, 10.5, 12.6) or in_rect(x, y, 5.5, 13.2, 9.0, 13.8):
                return (0.45, 0.45, 0.55, 1.0)
            return (1.0, 1.0, 1.0, 1.0)
        return CLEAR

    return shade


def door_glyph():
    """An open door in its frame with an arrow leaving: the way out."""
    arrow_head = [(11.2, 4.6), (15.6, 8.0), (11.2, 11.4)]

    def shade(x, y):
        if in_triangle(x, y, *arrow_head) or (in_rect(x, y, 7.5, 6.9, 11.5, 9.1)):
            return (0.80, 0.15, 0.10, 1.0)
        if in_rect(x, y, 1.0, 0.5, 10.0, 15.5):  # frame
            inner = in_rect(x, y, 2.2, 1.7, 8.8, 15.5)
            if not inner:
                return (0.30, 0.20, 0.12, 1.0)
            # the door leaf, turned open towards the viewer (a trapezoid on the left)
            top = 1.7 + (x - 2.2) * 0.18
            bottom = 15.5 - (x - 2.2) * 0.10
            if x < 6.5 and top <= y < bottom:
                if abs(x - 5.5) < 0.55 and abs(y - 8.5) < 0.55:
                    return (0.95, 0.80, 0.20, 1.0)  # knob
                t = (x - 2.2) / 4.3
                return (0.70 - 0.2 * t, 0.45 - 0.15 * t, 0.22 - 0.08 * t, 1.0)
            return (0.12, 0.10, 0.10, 1.0)  # the dark opening
        return CLEAR

    return shade


# ---- application icon ----


def app_icon():
    """A green ball with a white banknote-ish sheet and an arrow: transfers ready to go."""
    ball_shade = ball((0.15, 0.62, 0.20), 8.0, 8.0, 7.6)

    def shade(x, y):
        base = ball_shade(x, y)
        if base[3] == 0:
            return base
        sheet = in_rect(x, y, 3.4, 5.0, 10.6, 11.0)
        if sheet:
            edge = x < 3.9 or x >= 10.1 or y < 5.5 or y >= 10.5
            col = (0.15, 0.30, 0.15, 1.0) if edge else (0.96, 0.98, 0.94, 1.0)
            if not edge and math.hypot(x - 7.0, y - 8.0) < 1.5:
                col = (0.20, 0.55, 0.25, 1.0)
            return over(col, base)
        if in_triangle(x, y, (10.6, 5.6), (13.6, 8.0), (10.6, 10.4)):
            return over((1.0, 0.85, 0.20, 1.0), base)
        return base

    return shade


def main():
    status = {
        "red": (0.90, 0.12, 0.10),
        "green": (0.12, 0.78, 0.15),
        "yellow": (0.98, 0.82, 0.08),
    }
    for name, colour in status.items():
        write_png(os.path.join(ROOT, "status", name + ".png"), 16, 16, render(16, ball(colour)))

    # name: (drawing, size in pixels); the door is the print window's larger Close glyph.
    glyphs = {"retry": (retry_glyph(), 16), "printer": (printer_glyph(), 16), "door": (door_glyph(), 18)}
    for name, (shade, size) in glyphs.items():
        write_png(os.path.join(ROOT, "glyphs", name + ".png"), size, size, render(size, shade))
    for name in ("retry", "door"):
        shade, size = glyphs[name]
        write_png(os.path.join(ROOT, "glyphs", name + "-disabled.png"), size, size, render(size, grey_out(shade)))

    for size in (16, 24, 32, 48, 64, 128, 256):
        write_png(os.path.join(ROOT, "icons", "quelvane-%d.png" % size), size, size, render(size, app_icon()))


if __name__ == "__main__":
    main()
