#!/usr/bin/env python3
"""Draws the logon client's artwork and writes it as the resource files.

    tools/make_artwork.py [OUTPUT_FOLDER]      (default: client/res)

logo.bmp   80 x 98, 8 bits per pixel: a globe covered by a net of linked
           nodes, a red-roofed school house on top of it, a yellow star at
           the upper left, on pure green (00 FF 00), the colour that the
           client draws transparent (it reads it from the bottom-left pixel).
Palvex.ico 32 x 32 and 16 x 16, 32 bits per pixel with an alpha channel and
           the AND mask that older systems use.

The drawing is a set of shapes in the logo's 80 x 98 pixel space, sampled at
pixel centres for the logo and averaged over a 4 x 4 grid per pixel for the
icons. Standard library only, so the files can be rebuilt anywhere.
"""

import math
import os
import struct
import sys

GREEN = (0x00, 0xFF, 0x00)
OCEAN = (0x1E, 0x64, 0xC8)
OCEAN_DARK = (0x10, 0x3C, 0x8C)
OUTLINE = (0x08, 0x20, 0x50)
LINK = (0xC8, 0xE6, 0xFF)
NODE = (0xFF, 0xFF, 0xFF)
WALL = (0xF5, 0xEB, 0xD2)
ROOF = (0xD2, 0x1E, 0x1E)
ROOF_DARK = (0x8C, 0x0A, 0x0A)
DOOR = (0x78, 0x46, 0x1E)
WINDOW = (0x50, 0xA0, 0xE6)
STAR = (0xFF, 0xD7, 0x00)
STAR_EDGE = (0xC8, 0x96, 0x00)

WIDTH, HEIGHT = 80, 98
GLOBE_CENTRE = (40.0, 64.0)
GLOBE_RADIUS = 30.0

# Nodes of the net on the globe, as (longitude, latitude) in degrees,
# projected onto the visible half; links join node indexes.
NODES = [(-60, 40), (0, 55), (55, 35), (-35, 5), (20, 10), (65, -10),
         (-65, -25), (-10, -30), (40, -45), (0, -65), (-30, 70), (80, 20)]
LINKS = [(0, 1), (1, 2), (0, 3), (1, 4), (2, 4), (2, 5), (3, 4), (4, 5), (3, 6),
         (3, 7), (4, 7), (5, 8), (6, 7), (7, 8), (7, 9), (8, 9), (6, 9), (10, 0),
         (10, 1), (11, 2), (11, 5)]


def project(longitude, latitude):
    lon, lat = math.radians(longitude), math.radians(latitude)
    x = GLOBE_CENTRE[0] + GLOBE_RADIUS * 0.92 * math.cos(lat) * math.sin(lon)
    y = GLOBE_CENTRE[1] - GLOBE_RADIUS * 0.92 * math.sin(lat)
    return x, y


def distance_to_segment(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_polygon(px, py, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def star_points(cx, cy, outer, inner):
    points = []
    for k in range(10):
        radius = outer if k % 2 == 0 else inner
        angle = math.radians(-90 + 36 * k)
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return points


STAR_SHAPE = star_points(13.0, 13.0, 11.0, 4.6)
ROOF_SHAPE = [(22.0, 21.0), (40.0, 6.0), (58.0, 21.0)]
NODE_POINTS = [project(lon, lat) for lon, lat in NODES]


def colour_at(x, y):
    """The colour of the drawing at a point of the 80 x 98 logo space."""
    if inside_polygon(x, y, STAR_SHAPE):
        inner = star_points(13.0, 13.0, 9.5, 3.8)
        return STAR if inside_polygon(x, y, inner) else STAR_EDGE
    # The school house stands on the globe's top.
    if inside_polygon(x, y, ROOF_SHAPE):
        return ROOF_DARK if y > 19.0 else ROOF
    if 26.0 <= x < 54.0 and 21.0 <= y < 37.0:
        if 36.5 <= x < 43.5 and 27.0 <= y:
            return DOOR
        if (29.0 <= x < 34.0 or 46.0 <= x < 51.0) and 24.0 <= y < 29.0:
            return WINDOW
        return WALL
    gx, gy = x - GLOBE_CENTRE[0], y - GLOBE_CENTRE[1]
    r = math.hypot(gx, gy)
    if r <= GLOBE_RADIUS:
        if r > GLOBE_RADIUS - 1.3:
            return OUTLINE
        for node in NODE_POINTS:
            if math.hypot(x - node[0], y - node[1]) <= 2.0:
                return NODE
        for a, b in LINKS:
            if distance_to_segment(x, y, NODE_POINTS[a], NODE_POINTS[b]) <= 0.6:
                return LINK
        # Light from the upper left.
        shade = math.hypot(gx + 10.0, gy + 10.0) / (GLOBE_RADIUS * 1.4)
        return OCEAN_DARK if shade > 0.8 else OCEAN
    return GREEN


def logo_pixels():
    return [[colour_at(col + 0.5, row + 0.5) for col in range(WIDTH)] for row in range(HEIGHT)]


def write_logo(path):
    pixels = logo_pixels()
    palette = [GREEN]
    for row in pixels:
        for colour in row:
            if colour not in palette:
                palette.append(colour)
    assert len(palette) <= 256
    index = {colour: i for i, colour in enumerate(palette)}
    stride = (WIDTH + 3) & ~3
    rows = b"".join(
        bytes(index[c] for c in pixels[row]) + b"\0" * (stride - WIDTH)
        for row in reversed(range(HEIGHT)))  # bottom-up
    palette_bytes = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    palette_bytes += b"\0" * (4 * 256 - len(palette_bytes))
    offset = 14 + 40 + len(palette_bytes)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(rows), 2835, 2835,
                       256, 0)
    with open(path, "wb") as out:
        out.write(header + info + palette_bytes + rows)


def icon_image(size):
    """One icon image (BITMAPINFOHEADER, BGRA rows, AND mask), antialiased."""
    scale = HEIGHT / size
    left = (WIDTH - HEIGHT) / 2.0  # the square view is centred on the logo
    grid = 4
    rows = []
    for row in range(size):
        line = []
        for col in range(size):
            total = [0.0, 0.0, 0.0]
            opaque = 0
            for sy in range(grid):
                for sx in range(grid):
                    x = left + (col + (sx + 0.5) / grid) * scale
                    y = (row + (sy + 0.5) / grid) * scale
                    colour = colour_at(x, y) if 0 <= x < WIDTH else GREEN
                    if colour != GREEN:
                        opaque += 1
                        for k in range(3):
                            total[k] += colour[k]
            alpha = opaque * 255 // (grid * grid)
            if opaque:
                r, g, b = (int(round(t / opaque)) for t in total)
            else:
                r = g = b = 0
            line.append((b, g, r, alpha))
        rows.append(line)
    colour_bytes = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for col, pixel in enumerate(row):
            if pixel[3] < 128:
                bits[col // 8] |= 0x80 >> (col % 8)
        mask += bytes(bits)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                       len(colour_bytes) + len(mask), 0, 0, 0, 0)
    return info + colour_bytes + mask


def write_icon(path, sizes=(32, 16)):
    images = [icon_image(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as out:
        out.write(directory + entries + b"".join(images))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "client", "res")
    os.makedirs(folder, exist_ok=True)
    write_logo(os.path.join(folder, "logo.bmp"))
    write_icon(os.path.join(folder, "Palvex.ico"))


if __name__ == "__main__":
    main()
