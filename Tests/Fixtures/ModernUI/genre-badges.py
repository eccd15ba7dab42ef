#!/usr/bin/env python3
"""Reference badge colours for the genre popover tiles, written to genre-badges.tsv.

Computed independently of the player's code: the genre hue (keyword table, else FNV-1a), the
HSB conversion of colorsys and the WCAG relative luminance. Run it again after changing the
hue table or the badge rule: python3 genre-badges.py > genre-badges.tsv

Columns: key, hue, brightness steps taken, start r g b, end r g b, glyph r g b.
"""

import colorsys
import sys

# The genre hues, in the order listed; searched longest keyword first (code points).
HUES = [
    ("drum-and-bass", 0.015), ("deep-house", 0.72), ("soundtrack", 0.65), ("hard-dance", 0.98),
    ("synthwave", 0.86), ("downtempo", 0.5), ("classical", 0.12), ("christmas", 0.0),
    ("ambient", 0.53), ("dubstep", 0.36), ("hip-hop", 0.04), ("minimal", 0.63),
    ("electro", 0.56), ("country", 0.06), ("r-and-b", 0.79), ("techno", 0.6),
    ("trance", 0.76), ("garage", 0.32), ("reggae", 0.3), ("breaks", 0.15),
    ("lo-fi", 0.07), ("chill", 0.47), ("house", 0.88), ("disco", 0.83),
    ("radio", 0.55), ("drone", 0.67), ("metal", 0.95), ("indie", 0.4),
    ("blues", 0.61), ("latin", 0.03), ("lofi", 0.07), ("jazz", 0.1),
    ("soul", 0.08), ("funk", 0.13), ("rock", 0.99), ("afro", 0.14),
    ("folk", 0.11), ("talk", 0.56), ("desi", 0.09), ("pop", 0.93),
    ("80s", 0.9), ("90s", 0.45),
]
SEARCH = sorted(HUES, key=lambda entry: -len(entry[0]))  # sorted() is stable

# The genre symbol table's keys, in declaration order.
SYMBOL_KEYS = [
    "deep-house", "house", "disco", "techno", "trance", "drum-and-bass", "jungle", "garage",
    "dubstep", "synthwave", "chill", "lo-fi", "lofi", "ambient", "drone", "pop", "80s", "rock",
    "indie", "metal", "hip-hop", "soul", "funk", "jazz", "blues", "reggae", "afro", "latin",
    "country", "folk", "classical", "soundtrack", "talk", "hard-dance", "90s", "r-and-b", "desi",
    "christmas", "radio",
]


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h ^= byte
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def hue(key):
    lowered = key.lower()
    for keyword, value in SEARCH:
        if keyword in lowered:
            return value
    return (fnv1a64(lowered.encode("utf-8")) % 3600) / 3600


def frac(x):
    return x - __import__("math").floor(x)


def in_band(x):
    return 0.17 <= x <= 0.32


def linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def luminance(rgb):
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast_on_white(rgb):
    lum = luminance(rgb)
    return (max(lum, 1) + 0.05) / (min(lum, 1) + 0.05)


def clamp(c):
    return c if 0 < c <= 1 else (1 if c > 1 else 0)


def midpoint(a, b):
    return tuple(clamp((x + y) / 2) for x, y in zip(a, b))


def badge(key):
    h = hue(key)
    base = frac(h)
    base_in_band = in_band(base)
    warm = 0.05 <= h <= 0.22

    def kept_out(x, y):
        return y if in_band(x) and not base_in_band else x

    if warm:
        start_hue, start_sat = base, 0.6
        end_hue = kept_out(frac(h - 0.035), frac(h + 0.035))
    else:
        start_hue, start_sat = kept_out(frac(h - 0.02), frac(h + 0.02)), 0.55
        end_hue = kept_out(frac(h + 0.03), frac(h - 0.03))

    def gradient(v):
        return (colorsys.hsv_to_rgb(start_hue, start_sat, v), colorsys.hsv_to_rgb(end_hue, 0.9, v * 0.82))

    v, steps = 1.0, 0
    while v > 0.6:
        start, end = gradient(v)
        if contrast_on_white(midpoint(start, end)) >= 2.25:
            break
        v -= 0.02
        steps += 1
    start, end = gradient(v)
    glyph = (1.0, 1.0, 1.0) if contrast_on_white(midpoint(start, end)) >= 1.9 else (28 / 255, 28 / 255, 30 / 255)
    return h, steps, start, end, glyph


def generated_keys(count):
    """Deterministic made-up genre names: syllables, some capitals, hyphens and digits."""
    syllables = ["ta", "ko", "ri", "mu", "zen", "vel", "qua", "xo", "ly", "dra", "fen", "gu",
                 "ha", "jy", "ne", "po", "sti", "wa", "bri", "cle"]
    state = 20240501
    keys = []
    while len(keys) < count:
        state = (state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        bits = state >> 16
        parts = []
        for _ in range(2 + bits % 3):
            parts.append(syllables[(bits >> 4) % len(syllables)])
            bits //= 23
        word = "".join(parts)
        if bits % 4 == 0:
            word += "-" + str(bits % 100)
        if bits % 5 == 1:
            word = word.capitalize()
        if word not in keys:
            keys.append(word)
    return keys


def main():
    out = sys.stdout
    for key in SYMBOL_KEYS + [""] + generated_keys(200):
        h, steps, start, end, glyph = badge(key)
        numbers = [h, steps, *start, *end, *glyph]
        out.write("\t".join([key] + [repr(n) for n in numbers]) + "\n")


if __name__ == "__main__":
    main()
