#!/usr/bin/python3
"""The seeds of fuzz_fontprogram: one small program of each kind the font collection tells apart, written by
the functions of tests/fixtures/render-fonts/make_programs.py (fontTools and the fixture writers)."""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "fixtures", "render-fonts"))

import make_programs as mp  # noqa: E402

glyphs = [(".notdef", "none"), ("A", "bar"), ("g1", "block")]
glyf = mp.truetype(glyphs, [(3, 1, {0x41: "A"}), (3, 0, {0xF042: "g1"})])
cff = mp.opentype(glyphs, [(3, 1, {0x41: "A"})], {66: "g1"})
both = mp.tables_of(glyf)
both[b"CFF "] = mp.bare_cff(cff)
type1 = mp.type1("Boxes", {"A": (1000, mp.SHAPES["bar"]), "g1": (1000, mp.SHAPES["block"])}, {66: "g1"})
seeds = {
    "truetype.ttf": glyf,
    "apple-true.ttf": mp.sfnt(mp.tables_of(glyf), b"true"),
    "opentype-cff.otf": cff,
    "bare.cff": mp.bare_cff(cff),
    "cid-keyed.cff": mp.cff2([(0, [])] + [(1000, mp.SHAPES[s]) for s in ("bar", "block")], [2, 1], cid=True,
                             fd_matrices=[None]),
    "glyf-and-cff.ttf": mp.sfnt(both, b"\0\1\0\0"),
    "collection.ttc": mp.collection([glyf, cff]),
    "type1.pfa": b"".join(type1),
    "type1.pfb": mp.pfb(type1),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
