#!/usr/bin/python3
"""One-page PDF files whose inline images (BI ... ID ... EI in the page content) are coded with every filter
and with two-filter chains, drawn at a low resolution by the engine's probe (pdfprobe renderpages) and by
pdftoppm, mutool draw and Ghostscript, each a process of its own (60 s at most), as many at once as there are
cores, and compared by the render tests' one rule (tests/tools/render_compare.py), the outside renderers
with each other too. Lists the pages where at least two outside renderers agree and ours does not pass
against two of them: which agree (and whether ours draws as the third does), the figures against each, which
parts of the page ours draws otherwise (the image, the next image, the green square, the blue square, the
fills: missing, extra or wrong; or the page painted red) and its warnings; then the same pages grouped, the
pages where the outside renderers disagree (which do not judge ours), pages where ours takes over three
times the fastest outside renderer and over a second, and the figures.
Usage: inline-image-pages.py PDFPROBE WORKDIR [--dpi N] [--only S] [--save-dir D] [--keep] [--jobs N]
                             [--timeout SECONDS]
72 dpi unless --dpi. PDFPROBE "-" draws with the outside renderers only. --only keeps the pages whose name
holds S; --save-dir keeps the pictures (ours, each outside renderer's, and the mismatches in red over ours)
of the failing pages, and under D/disagree of the pages where the outside renderers disagree; --keep leaves
the files in WORKDIR/pages.

Every coded byte is made here or by Pillow: zlib; RunLength, LZW (early change 1, or 0), ASCIIHex,
ASCII85 (base64) and one-dimensional CCITT (tests/fixtures/cases/make_edges.py) encoders; JPEG, baseline
or progressive; and TIFF files written through libtiff, whose strips give Group 3 and Group 4 CCITT data
and LZW data. Seeded by page name, so every run writes the same pages. A page is 200 x 200: the image under
test in the upper left, what follows it, and a blue square drawn last, so that lost content shows. Kinds K:
none, AHx, A85, LZW, Fl, RL, CCF, DCT and the chains A85+Fl, AHx+Fl, A85+LZW, A85+RL, AHx+CCF, A85+DCT,
AHx+DCT, Fl+DCT, each with ("-m") or without ("-u") its filters' end marks: RunLength 128, LZW 257, ">",
"~>", JPEG FF D9, CCITT EOFB or RTC, Flate's last block ("-sync": flushed, no last block; "-noadler": the
last block but no checksum). The pages, by name (then what the seed chose: "-g4", "-g3" or "-mh" CCITT,
"-prog" JPEG, "-pred" Flate predictors, "-tiff" LZW, "-early0", and the kind of the next image):

  follow-K-then-F   the image, straight after it an image of kind F (with its marks), a green square
  fills-near-K, fills-far-K  the image, then the square; or some 12 KB of small fills, then the square
  far-K-then-F      the image, 12 KB of fills, then an image of kind F
  pair-K-u-raw-then-K-m  the image without its marks, a small unfiltered image, the same kind with them
  chance-K          samples, stored Flate blocks, RunLength literals, a JPEG comment or ASCII85 text (line
                    breaks put in) that hold " EI Q 1 0 0 rg 0 0 200 200 re f", "BI" and "ID" (reading the
                    image short paints the page red), LZW codes that hold " EI Q ", CCITT rows "EI\n"
  ws-K-W            white space before EI: none, a space, LF, CR LF, several, a NUL; and varied after it
  long-K, short-K   more coded data than the image needs (more samples or rows, bytes after FF D9), or less
  many-K, layer-K   six unmarked images of kind K, drawn or in an optional-content layer that is off, then a
                    whole RunLength image whose samples spell " EI Q 1 0 0 rg ...", and 40 KB of faint fills
  huge-K            an image declaring 70000 x 70000 in a layer that is off, then an image
  bomb-Fl-m, bomb-Fl-sync  a 4 x 4 Flate image whose data inflates to 64 MB, then an image"""
import argparse
import base64
import concurrent.futures
import io
import os
import random
import shutil
import subprocess
import sys
import time
import zlib

import numpy as np
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "tools"))
sys.path.insert(0, os.path.join(here, "..", "tests", "fixtures", "cases"))
from render_compare import compare, difference_image, load  # noqa: E402
from make_edges import mh_rows  # noqa: E402
from make_ends import a85_group, pdf_bytes  # noqa: E402
from make_unmarked import runlength as unmarked_runlength  # noqa: E402

ORACLES = ("pdftoppm", "mutool", "gs")
SINGLES = ("none", "AHx", "A85", "LZW", "Fl", "RL", "CCF", "DCT")
CHAINS = (("A85", "Fl"), ("AHx", "Fl"), ("A85", "LZW"), ("A85", "RL"), ("AHx", "CCF"), ("A85", "DCT"),
          ("AHx", "DCT"), ("Fl", "DCT"))
FULL = {"AHx": "ASCIIHexDecode", "A85": "ASCII85Decode", "LZW": "LZWDecode", "Fl": "FlateDecode",
        "RL": "RunLengthDecode", "CCF": "CCITTFaxDecode", "DCT": "DCTDecode"}
# What a reader that cuts the image short at a chance "EI" runs: the page turns red.
SPELLED = b" EI Q 1 0 0 rg 0 0 200 200 re f BI /W 1 /H 1 /CS /G /BPC 8 ID \x00 EI q "
# ASCII85 groups of the same, line breaks put in afterwards (ASCII85 skips white space).
A85_TEXT = b"!!!BI!!!ID!!EIQ100rg00200200ref!!!!"
A85_SPELLED = b"!!!\nBI\n!!!\nID\n!!\nEI\nQ\n1\n0\n0\nrg\n0\n0\n200\n200\nre\nf\n!!!!"
A85_BYTES = b"".join(a85_group(A85_TEXT[i:i + 5].decode()) for i in range(0, len(A85_TEXT), 5))
RTC = bytes.fromhex("001001001001001001")  # six EOL codes
EOFB = "000000000001" * 2
BLUE = b"0 0 0.8 rg 125 125 60 60 re f\n"
GREEN = b"0.1 0.6 0.1 rg 10 10 40 40 re f\n"
SUBJECT = (10, 110, 80, 80)
FOLLOWER = (110, 10, 80, 80)


# Encoders.

def runlength(data, end=True, literal_only=False):
    """Repeats of three or more as runs, the rest as literal runs; 128 at the end when end."""
    return unmarked_runlength(data, literal_only) + (b"\x80" if end else b"")


def lzw(data, end=True, early=1, literal_until=0):
    """LZW from a clear code; the first literal_until bytes each as its own code (to place chosen bits)."""
    out = bytearray()
    acc = nbits = 0
    width, following = 9, 258
    table = {bytes([k]): k for k in range(256)}

    def put(code):
        nonlocal acc, nbits
        acc = (acc << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((acc >> nbits) & 0xFF)
        acc &= (1 << nbits) - 1

    def grow():
        # The decoder adds an entry with every code after the first and widens its codes one code early.
        nonlocal following, width
        following += 1
        if following + early > (1 << width) and width < 12:
            width += 1

    put(256)
    word = b""
    for i, byte in enumerate(data):
        longer = word + bytes([byte])
        if not word or (longer in table and i >= literal_until):
            word = longer
            continue
        put(table[word])
        table.setdefault(longer, following)
        grow()
        if following >= 4093:
            put(256)
            table = {bytes([k]): k for k in range(256)}
            width, following = 9, 258
        word = bytes([byte])
    if word:
        put(table[word])
        if end:
            grow()
    if end:
        put(257)
    if nbits:
        out.append((acc << (8 - nbits)) & 0xFF)
    return bytes(out)


def lzw_spelling(target):
    """Sample bytes whose literal LZW codes (a 0 bit, then the byte, after a 9-bit clear code) put target
    in the coded bytes, and where."""
    want = "".join(format(c, "08b") for c in target)
    for at in range(1, 40):
        start = 8 * at
        if all(want[s - start] == "0" for s in range(9, start + len(want) + 9, 9) if start <= s < start + len(want)):
            break
    else:
        return None
    fill = format(0xA7, "08b") * 8
    samples = bytearray()
    for k in range(1, (start + len(want)) // 9 + 2):
        code = "".join(want[p - start] if start <= p < start + len(want) else fill[p % 64]
                       for p in range(9 * k, 9 * k + 9))
        samples.append(int(code[1:], 2))
    return bytes(samples), at


def without_end_code(data):
    """LZW data (early change 1) cut before its end code, the last byte filled with 0 bits."""
    bits = "".join(format(c, "08b") for c in data)
    at, following, first = 0, 258, True
    while True:
        width = min(12, max(9, (following + 1).bit_length()))
        code = int(bits[at:at + width], 2)
        if code == 257:
            break
        at += width
        if code == 256:
            following, first = 258, True
            continue
        following += 0 if first else 1
        first = False
    bits = bits[:at] + "0" * (-at % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def flate(data, mode="end", level=6):
    """zlib data: whole ("end"), without its checksum ("noadler"), or flushed without a last block ("sync")."""
    if mode == "sync":
        z = zlib.compressobj(level)
        return z.compress(data) + z.flush(zlib.Z_SYNC_FLUSH)
    whole = zlib.compress(data, level)
    return whole[:-4] if mode == "noadler" else whole


def ascii_hex(data, end, rng):
    text = data.hex().encode()
    if rng.random() < 0.5:
        text = text.upper()
    if rng.random() < 0.4:
        text = b"\n".join(text[i:i + 64] for i in range(0, len(text), 64))
    return text + (b">" if end else b"")


def ascii85(data, end, rng, spelled=False):
    text = base64.a85encode(data, wrapcol=0 if spelled or rng.random() < 0.6 else 72)
    if spelled:
        assert A85_TEXT in text
        text = text.replace(A85_TEXT, A85_SPELLED, 1)
    return text + (b"~>" if end else b"")


def jpeg(pixels, progressive=False, comment=None, quality=85):
    image = Image.fromarray(pixels if pixels.shape[2] == 3 else pixels[:, :, 0])
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality, progressive=progressive)
    data = out.getvalue()
    assert data.startswith(b"\xff\xd8") and data.endswith(b"\xff\xd9")
    if comment is not None:
        data = data[:2] + b"\xff\xfe" + (len(comment) + 2).to_bytes(2, "big") + comment + data[2:]
    return data


def tiff_strip(image, compression):
    """The one strip of a TIFF file Pillow writes through libtiff, and its photometric interpretation."""
    out = io.BytesIO()
    image.save(out, "TIFF", compression=compression)
    tiff = Image.open(io.BytesIO(out.getvalue()))
    offsets, counts = tiff.tag_v2[273], tiff.tag_v2[279]
    assert len(offsets) == 1
    return out.getvalue()[offsets[0]:offsets[0] + counts[0]], tiff.tag_v2[262]


def without_eofb(data):
    """Group 4 data with its end-of-block codes (and the fill after them) taken off."""
    bits = "".join(format(c, "08b") for c in data)
    at = bits.rstrip("0").rfind(EOFB)
    assert at >= 0 and set(bits[at + len(EOFB):]) <= {"0"}
    bits = bits[:at]
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def ccitt(black, coder, end):
    """CCITT data of a picture (True is black) and its parameters: Group 4 or Group 3 with EOLs from libtiff,
    or one-dimensional codes without EOLs ("mh", here)."""
    h, w = black.shape
    if coder == "mh":
        rows = []
        for row in black:
            runs, colour, n = [], False, 0
            for pixel in row:
                if pixel == colour:
                    n += 1
                else:
                    runs.append(n)
                    colour, n = pixel, 1
            runs.append(n)
            rows.append(runs)
        return mh_rows(rows) + (RTC if end else b""), "/K 0 /Columns %d" % w
    image = Image.fromarray(np.where(black, 0, 255).astype(np.uint8)).convert("1")
    data, photometric = tiff_strip(image, "group4" if coder == "g4" else "group3")
    # libtiff codes 0 bits as white runs: black pixels are 0 bits under min-is-black.
    black_is_1 = "true" if photometric == 1 else "false"
    if coder == "g4":
        return (data if end else without_eofb(data)), "/K -1 /Columns %d /BlackIs1 %s" % (w, black_is_1)
    # libtiff writes an EOL before each row and no RTC.
    return data + (RTC if end else b""), "/K 0 /Columns %d /EndOfLine true /BlackIs1 %s" % (w, black_is_1)


def predicted(pixels, rng):
    """PNG-predicted rows (None, Sub or Up, chosen per row)."""
    h, w, n = pixels.shape
    rows = pixels.reshape(h, w * n).astype(np.int16)
    out = bytearray()
    for y in range(h):
        kind = rng.randrange(3)
        row = rows[y]
        if kind == 1:
            row = row - np.concatenate([np.zeros(n, np.int16), row[:-n]])
        elif kind == 2:
            row = row - (rows[y - 1] if y else 0)
        out += bytes([kind]) + (row % 256).astype(np.uint8).tobytes()
    return bytes(out)


# Pictures: smooth enough for JPEG, distinct enough that a wrong one fails.

def picture(w, h, comps, hue):
    x = np.arange(w)[None, :] * 255 // max(w - 1, 1)
    y = np.arange(h)[:, None] * 255 // max(h - 1, 1)
    band = ((np.arange(w)[None, :] + np.arange(h)[:, None]) // max(w // 4, 2) % 2) * 70
    r = np.broadcast_to(x, (h, w))
    g = np.broadcast_to(255 - y, (h, w))
    b = np.broadcast_to((hue + band) % 256, (h, w))
    pixels = np.stack([r, g, b], axis=2).astype(np.uint8)
    if comps == 1:
        pixels = ((r * 3 + g * 2 + band * 4 + hue) // 6 % 256).astype(np.uint8)[:, :, None]
    return np.ascontiguousarray(pixels)


def bilevel(w, h, hue):
    x, y = np.arange(w)[None, :], np.arange(h)[:, None]
    return ((x // 8 + y // 8 + hue) % 3 == 0) | (np.abs(x - y * w // h) < 3)


class Inline:
    """An inline image: kind (filters, outermost first), marks (one per filter), and how it is written."""

    def __init__(self, kind, marks=None, **options):
        self.kind = tuple(kind)
        self.marks = tuple(marks) if marks is not None else (True,) * len(self.kind)
        self.o = options

    def get(self, key, default=None):
        return self.o.get(key, default)


def label(kind, marked):
    """A kind's name in page names: "none", "RL-u", "A85+Fl-mm", "Fl-sync" (Flate without its end)."""
    if kind == "none":
        return "none"
    k = kind if isinstance(kind, tuple) else (kind,)
    if k == ("Fl",) and not marked:
        return "Fl-sync"
    return "+".join(k) + "-" + ("m" if marked else "u") * len(k)


def image_bytes(im, rng):
    """BI ... EI of one image (after the fill colour, for a mask)."""
    kind, marks = im.kind, im.marks
    inner = kind[-1] if kind else None
    w, h = im.get("size", (rng.randrange(24, 49), rng.randrange(24, 49)))
    hue = im.get("hue", rng.randrange(256))
    spelled = im.get("spell", False)
    length = im.get("length", "exact")
    outer_a85 = spelled and kind[:1] == ("A85",)
    payload = A85_BYTES if outer_a85 else SPELLED
    parms = [None] * len(kind)
    mask = False
    if inner == "DCT":
        comps = im.get("comps", rng.choice((1, 3, 3)))
        cs = "G" if comps == 1 else "RGB"
        bpc = 8
        comment = None
        if spelled:
            comment = payload
        elif rng.random() < 0.3:
            comment = b"made for the inline image pages"
        data = jpeg(picture(w, h, comps, hue), im.get("progressive", False), comment)
        if outer_a85:
            # The groups must start on a multiple of four bytes of the ASCII85 input.
            shift = (4 - data.find(A85_BYTES) % 4) % 4
            data = jpeg(picture(w, h, comps, hue), im.get("progressive", False), b"#" * shift + payload)
        if length == "short":
            data = data[:len(data) * 3 // 5] + (b"\xff\xd9" if marks[-1] else b"")
        elif not marks[-1]:
            data = data[:-2]
        if length == "long":
            data += bytes(rng.randrange(20, 60))
    elif inner == "CCF":
        coder = im.get("coder", "g4")
        if spelled:
            coder = "mh"
            rows = [[64]] * 8 + [[11, 3, 9, 3, 11, 1, 3, 23]] + [[0, 64]] * 30 + [[16, 32, 16]] * 20
            black = np.array([[k % 2 == 1 for k, n in enumerate(r) for _ in range(n)] for r in rows])
            w, h = 64, len(rows)
        else:
            w, h = im.get("size", (rng.randrange(40, 121), rng.randrange(32, 80)))
            black = bilevel(w, h, hue)
        if length == "long":
            black = np.concatenate([black, bilevel(w, 16, hue + 1)])
        elif length == "short":
            black = black[:h * 3 // 5]
        data, parm = ccitt(black, coder, marks[-1])
        if spelled:
            assert b"EI\n" in data
        if rng.random() < 0.7:
            parm += " /Rows %d" % h
        parms[-1] = "<< %s >>" % parm
        mask = im.get("mask", rng.random() < 0.4)
        cs, bpc = ("", 1) if mask else ("G", 1)
    else:
        comps = im.get("comps", rng.choice((1, 3, 3)))
        cs, bpc = ("G" if comps == 1 else "RGB"), 8
        pixels = picture(w, h, comps, hue)
        if inner is None and im.get("noise"):
            pixels = np.frombuffer(rng.randbytes(w * h * comps), np.uint8).reshape(h, w, comps)
        samples = bytearray(pixels.tobytes())
        lzw_at = prefix = None
        if spelled and inner == "LZW":
            prefix, lzw_at = lzw_spelling(b" EI Q ")
            samples[:len(prefix)] = prefix
        elif spelled:
            # In the middle rows; through stored Flate blocks and RunLength literals the bytes stay as they are,
            # and ASCII85's groups must start on a multiple of four bytes of its input.
            at = len(samples) // 3
            for _ in range(200):
                trial = bytearray(samples)
                trial[at:at + len(payload)] = payload
                coded = inner_coded(inner, bytes(trial), spelled) if inner != "A85" else bytes(trial)
                found = coded.find(payload)
                if not outer_a85 or (found >= 0 and found % 4 == 0):
                    break
                at += (4 - found % 4) % 4 if found >= 0 else 1
            samples = trial
        if length == "long":
            samples += bytes(rng.randrange(256) for _ in range(w * comps * 3 // 2 + 5))
        elif length == "short":
            samples = samples[:len(samples) * 3 // 5]
        samples = bytes(samples)
        if inner == "Fl":
            level = 0 if spelled else 6
            if im.get("predictor"):
                samples = predicted(pixels, rng) if length == "exact" else samples
                parms[-1] = "<< /Predictor 15 /Colors %d /BitsPerComponent 8 /Columns %d >>" % (comps, w)
            data = flate(samples, im.get("fl", "end") if marks[-1] else im.get("fl_u", "sync"), level)
        elif inner == "RL":
            data = runlength(samples, marks[-1], literal_only=spelled)
        elif inner == "LZW":
            if im.get("lzw_source") == "tiff" and length == "exact" and not spelled:
                data, _ = tiff_strip(Image.frombytes("L" if comps == 1 else "RGB", (w, h), samples), "tiff_lzw")
                if not marks[-1]:
                    data = without_end_code(data)
            else:
                early = im.get("early", 1)
                data = lzw(samples, marks[-1], early, literal_until=0 if prefix is None else len(prefix) + 1)
                if early != 1:
                    parms[-1] = "<< /EarlyChange %d >>" % early
            if spelled:
                assert data[lzw_at:lzw_at + 6] == b" EI Q "
        elif inner == "AHx":
            data = ascii_hex(samples, marks[-1], rng)
        elif inner == "A85":
            data = ascii85(samples, marks[-1], rng, outer_a85 and len(kind) == 1)
        else:
            data = samples
    for f, mark in zip(reversed(kind[:-1]), reversed(marks[:-1])):
        if f == "AHx":
            data = ascii_hex(data, mark, rng)
        elif f == "A85":
            data = ascii85(data, mark, rng, outer_a85)
        elif f == "Fl":
            data = flate(data, "end" if mark else "sync", 0 if spelled else 6)
        elif f == "RL":
            data = runlength(data, mark)
        elif f == "LZW":
            data = lzw(data, mark)
    if spelled and not outer_a85 and inner not in ("LZW", "CCF"):
        assert SPELLED in data
    return write_image(im, rng, w, h, cs, bpc, mask, parms, data)


def inner_coded(inner, samples, spelled):
    """How the payload lies in the inner filter's output, for placing ASCII85 groups."""
    if inner == "Fl":
        return flate(samples, "end", 0)
    if inner == "RL":
        return runlength(samples, True, literal_only=spelled)
    return samples


def write_image(im, rng, w, h, cs, bpc, mask, parms, data):
    full = im.get("full_names", rng.random() < 0.2)
    names = [FULL[f] if full else f for f in im.kind]
    w, h = im.get("declared", (w, h))
    keys = [b"/%s %d" % (b"Width" if full else b"W", w), b"/%s %d" % (b"Height" if full else b"H", h)]
    if mask:
        keys.append(b"/%s true" % (b"ImageMask" if full else b"IM"))
    else:
        space = {"G": "DeviceGray", "RGB": "DeviceRGB"}[cs] if full else cs
        keys.append(b"/%s %d /%s /%s" % (b"BitsPerComponent" if full else b"BPC", bpc,
                                         b"ColorSpace" if full else b"CS", space.encode()))
    if names:
        # A filter array takes its parameters as an array too.
        one = len(names) == 1 and rng.random() < 0.7
        f = b"/" + names[0].encode() if one else b"[" + b" ".join(b"/" + n.encode() for n in names) + b"]"
        keys.append(b"/%s %s" % (b"Filter" if full else b"F", f))
        if any(parms):
            dp = parms[0] if one else "[" + " ".join(p or "null" for p in parms) + "]"
            keys.append(b"/%s %s" % (b"DecodeParms" if full else b"DP", dp.encode()))
    text = im.kind and im.kind[0] in ("AHx", "A85")
    after_id = im.get("after_id", rng.choice((b" ", b"\n", b"\r\n")) if text else b" ")
    before, after = im.get("ws", (b"\n", rng.choice((b" ", b"\n"))))
    colour = b"0.6 0.1 0.5 rg " if mask else b""
    return colour + b"BI " + b" ".join(keys) + b" ID" + after_id + data + before + b"EI" + after


def placed(im, rng, box):
    x, y, w, h = box
    return b"q %d 0 0 %d %d %d cm " % (w, h, x, y) + image_bytes(im, rng) + b"Q\n"


def far_fills(rng):
    return b"".join(b"%.2f 0.6 0.85 rg %d %d 2 2 re f\n" % (0.5 + rng.random() * 0.3, 55 + rng.randrange(46),
                                                         10 + rng.randrange(91)) for _ in range(480))


def page_pdf(content, off_layer=False):
    resources = "<< /Properties << /Off 5 0 R >> >>" if off_layer else "<< >>"
    catalog = "<< /Type /Catalog /Pages 2 0 R%s >>" % (
        " /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>" if off_layer else "")
    objects = [catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources %s /Contents 4 0 R >>" % resources,
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    if off_layer:
        objects.append("<< /Type /OCG /Name (Off) >>")
    return pdf_bytes(objects)


# The pages.

def inline_of(kind, marks=None, **options):
    """An inline image of kind written as in the labels: "none", "RL", or a chain tuple."""
    k = () if kind == "none" else (kind if isinstance(kind, tuple) else (kind,))
    if marks is None:
        marks = (True,) * len(k)
    elif isinstance(marks, bool):
        marks = (marks,) * len(k)
    return Inline(k, marks, **options)


def variants(rng, kind):
    """What the label cannot say and a seed may choose: the coder of CCITT and JPEG data, Flate predictors."""
    k = kind if isinstance(kind, tuple) else (kind,)
    o = {}
    if "CCF" in k:
        o["coder"] = rng.choice(("g4", "g4", "g3", "mh"))
    if "DCT" in k:
        o["progressive"] = rng.random() < 0.4
    if k == ("Fl",) and rng.random() < 0.3:
        o["predictor"] = True
    if k == ("LZW",):
        choice = rng.random()
        o["lzw_source"] = "tiff" if choice < 0.3 else "own"
        if choice > 0.85:
            o["early"] = 0
    return o


def describe(o):
    parts = [o.get("coder", ""), "prog" if o.get("progressive") else "", "pred" if o.get("predictor") else "",
             "tiff" if o.get("lzw_source") == "tiff" else "", "early0" if o.get("early") == 0 else ""]
    return "".join("-" + p for p in parts if p)


def subjects():
    """(label, kind, marks, flate mode without mark) of the images under test."""
    out = [("none", "none", None, None)]
    for k in SINGLES[1:]:
        out.append((k + "-m", k, True, None))
        out.append((k + ("-sync" if k == "Fl" else "-u"), k, False, "sync"))
        if k == "Fl":
            out.append(("Fl-noadler", k, False, "noadler"))
    for chain in CHAINS:
        for m in (True, False):
            out.append(("+".join(chain) + ("-mm" if m else "-uu"), chain, m, None))
    return out


def pages():
    """(name, builder, in a layer that is off) of every page, and the seed of a name; a builder makes the
    content and what its seed chose."""
    made = []

    def add(name, build, off_layer=False):
        made.append((name, build, off_layer))

    def rng_of(name):
        return random.Random(zlib.crc32(name.encode()))

    followers = SINGLES
    for i, (lab, kind, marks, fl) in enumerate(subjects()):
        fl = fl or "sync"
        chain = isinstance(kind, tuple)
        for j, f in enumerate(followers):
            if chain and (i + j) % 2:
                continue

            def follow(rng, kind=kind, marks=marks, fl=fl, f=f):
                o = variants(rng, kind)
                subject = placed(inline_of(kind, marks, fl_u=fl, **o), rng, SUBJECT)
                fo = variants(rng, f)
                nxt = placed(inline_of(f, True, noise=f == "none", hue=rng.randrange(256), **fo), rng,
                             FOLLOWER)
                return subject + nxt + GREEN + BLUE, describe(o)
            add("follow-%s-then-%s" % (lab, f), follow)

        def near(rng, kind=kind, marks=marks, fl=fl):
            o = variants(rng, kind)
            return placed(inline_of(kind, marks, fl_u=fl, **o), rng, SUBJECT) + GREEN + BLUE, describe(o)

        def far(rng, kind=kind, marks=marks, fl=fl):
            o = variants(rng, kind)
            return (placed(inline_of(kind, marks, fl_u=fl, **o), rng, SUBJECT) + far_fills(rng) + GREEN + BLUE,
                    describe(o))
        add("fills-near-" + lab, near)
        add("fills-far-" + lab, far)
        every = list(SINGLES) + list(CHAINS)
        f = every[(i * 5) % len(every)]

        def far_image(rng, kind=kind, marks=marks, fl=fl, f=f):
            o = variants(rng, kind)
            return (placed(inline_of(kind, marks, fl_u=fl, **o), rng, SUBJECT) + far_fills(rng) +
                    placed(inline_of(f, True, **variants(rng, f)), rng, FOLLOWER) + BLUE), describe(o)
        add("far-%s-then-%s" % (lab, f if isinstance(f, str) else "+".join(f)), far_image)

    small_raw = b"q 30 0 0 30 15 15 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x20\xe0\xe0\x20\nEI Q\n"
    for kind in list(SINGLES[1:]) + list(CHAINS):
        lab = kind if isinstance(kind, str) else "+".join(kind)

        def pair(rng, kind=kind):
            o = variants(rng, kind)
            first = placed(inline_of(kind, False, **o), rng, SUBJECT)
            second = placed(inline_of(kind, True, **o), rng, FOLLOWER)
            return first + small_raw + second + BLUE, describe(o)
        add("pair-%s-u-raw-then-%s-m" % (lab, lab), pair)

    # Data that holds EI, BI and ID by chance.
    for kind in ("none", "RL", "Fl", "A85", "LZW", "DCT", "CCF", ("A85", "Fl"), ("A85", "RL"), ("A85", "DCT"),
                 ("Fl", "DCT")):
        for m in ((None,) if kind == "none" else (True, False)):
            lab = label(kind, m)

            def chance(rng, kind=kind, m=m):
                f = rng.choice(SINGLES)
                o = {"comps": 3} if kind == "none" else {}
                im = inline_of(kind, m, spell=True, progressive=rng.random() < 0.4, **o)
                return (placed(im, rng, SUBJECT) + placed(inline_of(f, True, **variants(rng, f)), rng, FOLLOWER) +
                        GREEN + BLUE), "-then-" + f
            add("chance-" + lab, chance)

    # White space around EI.
    spaces = [("none", b""), ("sp", b" "), ("lf", b"\n"), ("crlf", b"\r\n"), ("several", b" \r\n\t  \n"),
              ("nul", b"\x00")]
    afters = [b" ", b"\n", b"\r\n", b"\x00", b"\t", b"  \n"]
    for kind in SINGLES + (("A85", "Fl"), ("AHx", "DCT")):
        for m in ((None,) if kind == "none" else (True, False)):
            for n, (wname, before) in enumerate(spaces):
                if m is False and wname not in ("none", "lf", "nul"):
                    continue
                lab = label(kind, m)

                def ws(rng, kind=kind, m=m, before=before, n=n):
                    o = variants(rng, kind)
                    f = rng.choice(SINGLES)
                    after = afters[n]
                    return (placed(inline_of(kind, m, ws=(before, after), **o), rng, SUBJECT) +
                            placed(inline_of(f, True, **variants(rng, f)), rng, FOLLOWER) + GREEN + BLUE,
                            describe(o) + "-then-" + f)
                add("ws-%s-%s" % (lab, wname), ws)

    # More data than the image needs, and less.
    for kind in SINGLES + (("A85", "Fl"), ("A85", "RL")):
        for length in ("long", "short"):
            for m in ((None,) if kind == "none" else (True, False)):
                lab = label(kind, m)

                def sized(rng, kind=kind, m=m, length=length):
                    o = variants(rng, kind)
                    o.pop("predictor", None)
                    o.pop("lzw_source", None)
                    f = rng.choice(SINGLES)
                    return (placed(inline_of(kind, m, length=length, **o), rng, SUBJECT) + GREEN +
                            placed(inline_of(f, True, **variants(rng, f)), rng, FOLLOWER) + BLUE,
                            describe(o) + "-then-" + f)
                add("%s-%s" % (length, lab), sized)

    # Earlier images without their marks, drawn or in a layer that is off, then a whole image spelling EI.
    for kind in list(SINGLES[1:]) + [("A85", "Fl"), ("AHx", "DCT"), ("A85", "LZW"), ("Fl", "DCT")]:
        lab = label(kind, False)
        for off in (False, True):
            def earlier(rng, kind=kind, off=off):
                o = variants(rng, kind)
                cells = b"".join(placed(inline_of(kind, False, size=(16, 16), **o), rng,
                                        (12 + 30 * (k % 3), 110 + 40 * (k // 3), 26, 26))
                                 for k in range(6))
                whole = placed(inline_of("RL", True, spell=True, comps=1, size=(40, 40)), rng, FOLLOWER)
                body = (b"/OC /Off BDC\n" + cells + b"EMC\n") if off else cells
                return body + whole + GREEN + BLUE + b"0.96 g 0 0 1 1 re f\n" * 2000, describe(o)
            add("%s-%s-then-RL-chance" % ("layer" if off else "many", lab), earlier, off)

    # Images too large to draw, in a layer that is off.
    for kind in SINGLES[1:] + (("A85", "Fl"),):
        for m in (True, False):
            lab = label(kind, m)

            def huge(rng, kind=kind, m=m):
                o = variants(rng, kind)
                f = rng.choice(SINGLES)
                big = placed(inline_of(kind, m, size=(16, 16), declared=(70000, 70000), **o), rng, SUBJECT)
                after = placed(inline_of(f, True, **variants(rng, f)), rng, FOLLOWER)
                return b"/OC /Off BDC\n" + big + b"EMC\n" + after + GREEN + BLUE, describe(o) + "-then-" + f
            add("huge-" + lab, huge, True)

    # Flate data that inflates far past what a 4 x 4 image needs.
    for m in (True, False):
        def bomb(rng, m=m):
            z = zlib.compressobj(9)
            zeros = bytes(1 << 20)
            data = b"".join(z.compress(zeros) for _ in range(64)) + z.flush(zlib.Z_FINISH if m else zlib.Z_SYNC_FLUSH)
            image = b"q 80 0 0 80 10 110 cm BI /W 4 /H 4 /BPC 8 /CS /G /F /Fl ID " + data + b"\nEI Q\n"
            return image + placed(inline_of("RL", True), rng, FOLLOWER) + GREEN + BLUE, ""
        add("bomb-Fl-%s" % ("m" if m else "sync"), bomb)

    return made, rng_of


def build_page(name, build, off_layer, rng_of):
    content, detail = build(rng_of(name))
    return page_pdf(content, off_layer), detail


# Drawing and comparing.

def command(tool, pdf, dpi, out):
    if tool == "ours":
        return [PROBE, "renderpages", pdf, "1", "1", str(dpi), out]
    if tool == "pdftoppm":
        return ["pdftoppm", "-r", str(dpi), "-f", "1", "-l", "1", "-cropbox", "-png", "-singlefile", pdf, out[:-4]]
    if tool == "mutool":
        return ["mutool", "draw", "-q", "-r", str(dpi), "-F", "png", "-o", out, pdf, "1"]
    return ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r%d" % dpi, "-dFirstPage=1",
            "-dLastPage=1", "-dUseCropBox", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + out, pdf]


def draw(tool, pdf, dpi, folder, timeout):
    """(picture path or None, what went wrong or "", seconds, standard error)."""
    out = os.path.join(folder, "ours") if tool == "ours" else os.path.join(folder, tool + ".png")
    if tool == "ours":
        os.makedirs(out, exist_ok=True)
    start = time.perf_counter()
    try:
        done = subprocess.run(command(tool, pdf, dpi, out), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "timeout", timeout, ""
    seconds = time.perf_counter() - start
    err = done.stderr.decode(errors="replace")
    picture = os.path.join(out, "page-1.bmp") if tool == "ours" else out
    if done.returncode < 0:
        return None, "signal %d" % -done.returncode, seconds, err
    if tool == "ours" and done.returncode not in (0, 2):
        return None, "exit %d" % done.returncode, seconds, err
    if not os.path.exists(picture):
        return None, "no picture (exit %d)" % done.returncode, seconds, err
    return picture, "", seconds, err


def figures(result):
    passed, mismatch, inked, psnr, _ = result
    return passed, mismatch * 100, inked * 100, psnr


# Where a page's parts lie (x, y, width, height in points), for saying what ours draws otherwise.
REGIONS = (("image", SUBJECT), ("next image", FOLLOWER), ("green square", (10, 10, 40, 40)),
           ("blue square", (125, 125, 60, 60)), ("fills", (55, 10, 47, 92)))


def what_differs(ours, other, mask, dpi):
    """The parts of the page where ours mismatches other: lacking, extra, or other ink."""
    a = np.asarray(ours.crop((0, 0, mask.shape[1], mask.shape[0])), dtype=np.int16)
    b = np.asarray(other.crop((0, 0, mask.shape[1], mask.shape[0])), dtype=np.int16)
    red = ((a[:, :, 0] > 200) & (a[:, :, 1] < 60) & (a[:, :, 2] < 60)).mean()
    if red > 0.3 and ((b[:, :, 0] > 200) & (b[:, :, 1] < 60) & (b[:, :, 2] < 60)).mean() < 0.1:
        return "page painted red"
    scale = dpi / 72.0
    parts = []
    for label_, (x, y, w, h) in REGIONS:
        box = (slice(int((200 - y - h) * scale), int((200 - y) * scale)), slice(int(x * scale), int((x + w) * scale)))
        if mask[box].mean() < 0.1:
            continue
        ink_a, ink_b = (a[box].min(axis=2) < 224).mean(), (b[box].min(axis=2) < 224).mean()
        if ink_a < 0.5 * ink_b:
            parts.append(label_ + " missing")
        elif ink_a > 2 * ink_b + 0.05:
            parts.append(label_ + " extra")
        else:
            parts.append(label_ + " wrong")
    return ", ".join(parts) or "small differences"


def check(job):
    name, pdf, dpi, folder, timeout, save_dir = job
    tools = ORACLES if PROBE == "-" else ("ours",) + ORACLES
    images, result = {}, {"name": name, "status": {}, "seconds": {}}
    os.makedirs(folder, exist_ok=True)
    for tool in tools:
        path, status, seconds, err = draw(tool, pdf, dpi, folder, timeout)
        result["status"][tool] = status
        result["seconds"][tool] = seconds
        if tool == "ours":
            result["warnings"] = [line for line in err.splitlines() if line.strip()]
        if path:
            try:
                images[tool] = load(path)
            except OSError:
                result["status"][tool] = "unreadable picture"
    masks = {}
    result["pairs"] = {}
    for i, a in enumerate(ORACLES):
        for b in ORACLES[i + 1:]:
            if a in images and b in images:
                result["pairs"][a + "~" + b] = figures(compare(images[a], images[b]))
    result["ours"] = {}
    if "ours" in images:
        for o in ORACLES:
            if o in images:
                full = compare(images["ours"], images[o])
                masks[o] = full[4]
                result["ours"][o] = figures(full)
    agree = [p for p, r in result["pairs"].items() if r[0]]
    result["agree"] = agree
    result["judged"] = bool(agree) and PROBE != "-"
    result["passed"] = sum(r[0] for r in result["ours"].values()) >= 2
    if result["judged"] and not result["passed"] and "ours" in images:
        # Against an oracle of an agreeing pair that ours does not pass.
        near = [o for o in ORACLES if any(o in p for p in agree) and o in masks]
        ref = next((o for o in near if not result["ours"][o][0]), near[0])
        result["differs"] = what_differs(images["ours"], images[ref], masks[ref], dpi)
    if save_dir and ((result["judged"] and not result["passed"]) or not agree):
        where = save_dir if agree else os.path.join(save_dir, "disagree")
        os.makedirs(where, exist_ok=True)
        for tool, img in images.items():
            img.save(os.path.join(where, "%s-%s.png" % (name, tool)))
        if "ours" in images and masks:
            first = next((o for o in ORACLES if o in masks and any(o in p for p in agree)), next(iter(masks)))
            difference_image(images["ours"], masks[first]).save(os.path.join(where, "%s-diff-%s.png" % (name, first)))
    shutil.rmtree(folder, ignore_errors=True)
    return result


def main():
    global PROBE
    parser = argparse.ArgumentParser(description="Inline-image pages against the outside renderers.")
    parser.add_argument("probe")
    parser.add_argument("workdir")
    parser.add_argument("--dpi", type=int, default=72)
    parser.add_argument("--only", default="")
    parser.add_argument("--save-dir", default="")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    PROBE = args.probe if args.probe == "-" else os.path.abspath(args.probe)
    started = time.perf_counter()
    folder = os.path.join(args.workdir, "pages")
    os.makedirs(folder, exist_ok=True)
    made, rng_of = pages()
    jobs = []
    for base, build, off_layer in made:
        # The seed is the base name; the name adds what the seed chose (coders, the image that follows).
        data, detail = build_page(base, build, off_layer, rng_of)
        name = base + detail
        if args.only not in name:
            continue
        path = os.path.join(folder, name + ".pdf")
        with open(path, "wb") as f:
            f.write(data)
        jobs.append((name, path, args.dpi, os.path.join(args.workdir, "draw", name), args.timeout,
                     os.path.abspath(args.save_dir) if args.save_dir else ""))
    written = time.perf_counter()
    print("%d pages written in %.1f s; drawing at %d dpi, %d at once" % (len(jobs), written - started, args.dpi,
                                                                       args.jobs), flush=True)
    with concurrent.futures.ProcessPoolExecutor(args.jobs, initializer=set_probe, initargs=(PROBE,)) as pool:
        results = list(pool.map(check, jobs, chunksize=1))
    report(results)
    print("run took %.0f s (pages %.1f s, drawing %.0f s)" % (time.perf_counter() - started, written - started,
                                                             time.perf_counter() - written))
    if not args.keep:
        shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(os.path.join(args.workdir, "draw"), ignore_errors=True)


def set_probe(probe):
    global PROBE
    PROBE = probe


def line(r):
    return "  ".join("%s %s %.2f%% inked %.1f%% %.1f dB" % ((o, "pass" if f[0] else "FAIL") + f[1:])
                     for o, f in r.items())


def standing(r):
    """Which outside renderers agree on a failing page, and whether ours draws as the odd one does."""
    if len(r["agree"]) == 3:
        return "all three agree"
    pair = [o for o in ORACLES if any(o in p.split("~") for p in r["agree"])]
    odd = [o for o in ORACLES if o not in pair]
    if odd and r["ours"].get(odd[0], (False,))[0]:
        return "%s agree, ours draws as %s does" % (" and ".join(pair), odd[0])
    return "%s agree" % " and ".join(pair)


def report(results):
    judged = [r for r in results if r["judged"]]
    failing = [r for r in judged if not r["passed"]]
    split = [r for r in results if not r["agree"]]
    print()
    if PROBE != "-":
        print("Pages where at least two outside renderers agree and ours does not:")
        for r in failing:
            ours = r["status"].get("ours") or "drawn"
            print("%s  (%s; ours %s, %.2f s; fastest outside %.2f s)" % (
                r["name"], standing(r), ours, r["seconds"]["ours"],
                min(r["seconds"][o] for o in ORACLES)))
            if r["ours"]:
                print("    ours against " + line(r["ours"]))
            if r.get("differs"):
                print("    ours: " + r["differs"])
            for w in r.get("warnings", [])[:4]:
                print("    " + w[:200])
        print()
        groups = {}
        for r in failing:
            groups.setdefault((standing(r), r.get("differs") or r["status"]["ours"]), []).append(r["name"])
        print("The same pages by what ours draws otherwise than the agreeing outside renderers:")
        for (where, what), names in sorted(groups.items(), key=lambda g: (g[0][0], -len(g[1]))):
            print("  %s; ours: %s (%d): %s" % (where, what, len(names), " ".join(names)))
        print()
    print("Pages where the outside renderers disagree (informational):")
    for r in split:
        failed = ", ".join("%s %s" % (o, r["status"][o]) for o in ORACLES if r["status"][o])
        print("%s  %s%s" % (r["name"], line(r["pairs"]), ("  failed: " + failed) if failed else ""))
    slow = [r for r in results if PROBE != "-" and not r["status"].get("ours")
            and r["seconds"]["ours"] > max(1.0, 3 * min(r["seconds"][o] for o in ORACLES))]
    if slow:
        print()
        print("Pages where ours takes over three times the fastest outside renderer and over a second:")
        for r in slow:
            print("%s  ours %.2f s, %s" % (r["name"], r["seconds"]["ours"],
                                          ", ".join("%s %.2f s" % (o, r["seconds"][o]) for o in ORACLES)))
    print()
    all_three = [r for r in results if len(r["agree"]) == 3]
    print("pages written                               %d" % len(results))
    print("pages where >= 2 outside renderers agree    %d (all three: %d)" % (len(results) - len(split),
                                                                           len(all_three)))
    if PROBE != "-":
        print("  ours matches                              %d" % (len(judged) - len(failing)))
        print("  ours does not                             %d" % len(failing))
        print("    all three agree                         %d" % sum(1 for r in failing if len(r["agree"]) == 3))
        print("    two agree, ours draws as the third does %d" % sum(1 for r in failing if "ours draws" in standing(r)))
        print("    two agree, ours draws as none does      %d" % sum(
            1 for r in failing if len(r["agree"]) < 3 and "ours draws" not in standing(r)))
        print("ours failed to draw (exit, signal, timeout) %d" % sum(1 for r in results if r["status"]["ours"]))
        print("ours slow (over 3x and 1 s)                 %d" % len(slow))
    print("pages where the outside renderers disagree  %d" % len(split))
    for o in ORACLES:
        bad = sum(1 for r in results if r["status"][o])
        if bad:
            print("  %s failed to draw %d" % (o, bad))


PROBE = "-"

if __name__ == "__main__":
    main()
