#!/usr/bin/env python3
"""Finds the update banner's action button in a screenshot of the main window (a binary PPM):
the banner is the full-width band in its background colour, the action the only text in the
accent colour on it. Prints "x y" inside the button, or nothing when there is no banner.

    banner_action.py <window.ppm>
"""
import sys

BANNER = (0xE0, 0xEA, 0xFF)  # primary_container, light theme
ACCENT = (0x4F, 0x72, 0xFF)  # primary: the action's text


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("banner_action: not an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), data[position + 1:]


def near(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


width, height, pixels = read_ppm(sys.argv[1])


def pixel(x, y):
    i = (y * width + x) * 3
    return tuple(pixels[i:i + 3])


# The banners sit under the app bar, at the top of the window.
band = [y for y in range(height // 3)
        if sum(near(pixel(x, y), BANNER, 2) for x in range(0, width, 4)) * 4 > width * 0.6]
if band:
    # The band's longest run of rows is the banner; its middle row crosses the action's text.
    runs, start = [], band[0]
    for previous, y in zip(band, band[1:] + [None]):
        if y != previous + 1:
            runs.append((start, previous))
            start = y
    top, bottom = max(runs, key=lambda run: run[1] - run[0])
    for y in range(top, bottom + 1):
        xs = [x for x in range(width) if near(pixel(x, y), ACCENT, 40)]
        if xs:
            print(xs[len(xs) // 2], (top + bottom) // 2)
            break
