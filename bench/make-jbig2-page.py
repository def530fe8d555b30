#!/usr/bin/python3
"""Makes the benchmark's 300 dpi A4 text page as a JBIG2 generic region (template 0, TPGDON), the way
jbig2enc codes a page without symbol coding. Ghostscript renders a page of text to a bitmap; the coder
below is the MQ encoder of T.88 Annex E. jbig2dec must decode the result back to the rendered bitmap.
Usage: /usr/bin/python3 bench/make-jbig2-page.py OUT.jb2   (writes the embedded form; needs numpy)"""

import os
import subprocess
import sys
import tempfile

import numpy as np

QE = [(0x5601, 1, 1, 1), (0x3401, 2, 6, 0), (0x1801, 3, 9, 0), (0x0AC1, 4, 12, 0), (0x0521, 5, 29, 0),
      (0x0221, 38, 33, 0), (0x5601, 7, 6, 1), (0x5401, 8, 14, 0), (0x4801, 9, 14, 0), (0x3801, 10, 14, 0),
      (0x3001, 11, 17, 0), (0x2401, 12, 18, 0), (0x1C01, 13, 20, 0), (0x1601, 29, 21, 0), (0x5601, 15, 14, 1),
      (0x5401, 16, 14, 0), (0x5101, 17, 15, 0), (0x4801, 18, 16, 0), (0x3801, 19, 17, 0), (0x3401, 20, 18, 0),
      (0x3001, 21, 19, 0), (0x2801, 22, 19, 0), (0x2401, 23, 20, 0), (0x2201, 24, 21, 0), (0x1C01, 25, 22, 0),
      (0x1801, 26, 23, 0), (0x1601, 27, 24, 0), (0x1401, 28, 25, 0), (0x1201, 29, 26, 0), (0x1101, 30, 27, 0),
      (0x0AC1, 31, 28, 0), (0x09C1, 32, 29, 0), (0x08A1, 33, 30, 0), (0x0521, 34, 31, 0), (0x0441, 35, 32, 0),
      (0x02A1, 36, 33, 0), (0x0221, 37, 34, 0), (0x0141, 38, 35, 0), (0x0111, 39, 36, 0), (0x0085, 40, 37, 0),
      (0x0049, 41, 38, 0), (0x0025, 42, 39, 0), (0x0015, 43, 40, 0), (0x0009, 44, 41, 0), (0x0005, 45, 42, 0),
      (0x0001, 45, 43, 0), (0x5601, 46, 46, 0)]


class MQEncoder:
    def __init__(self, contexts):
        self.index = [0] * contexts
        self.mps = [0] * contexts
        self.a, self.c, self.ct = 0x8000, 0, 12
        self.out = bytearray([0])  # the byte before the first; dropped at the end

    def byte_out(self):
        out = self.out
        if out[-1] == 0xFF:
            out.append(self.c >> 20 & 0xFF); self.c &= 0xFFFFF; self.ct = 7
        elif self.c < 0x8000000:
            out.append(self.c >> 19 & 0xFF); self.c &= 0x7FFFF; self.ct = 8
        else:
            out[-1] += 1
            if out[-1] == 0xFF:
                self.c &= 0x7FFFFFF
                out.append(self.c >> 20 & 0xFF); self.c &= 0xFFFFF; self.ct = 7
            else:
                out.append(self.c >> 19 & 0xFF); self.c &= 0x7FFFF; self.ct = 8

    def encode(self, cx, bit):
        i = self.index[cx]
        qe, nmps, nlps, switch = QE[i]
        a = self.a - qe
        if bit == self.mps[cx]:
            if a & 0x8000:
                self.a = a
                self.c += qe
                return
            if a < qe:
                a = qe
            else:
                self.c += qe
            self.index[cx] = nmps
        else:
            if a < qe:
                self.c += qe
            else:
                a = qe
            if switch:
                self.mps[cx] ^= 1
            self.index[cx] = nlps
        c, ct = self.c, self.ct
        while True:
            a <<= 1; c <<= 1; ct -= 1
            if ct == 0:
                self.c = c; self.byte_out(); c, ct = self.c, self.ct
            if a & 0x8000:
                break
        self.a, self.c, self.ct = a, c, ct

    def flush(self):
        temp = self.c + self.a
        self.c |= 0xFFFF
        if self.c >= temp:
            self.c -= 0x8000
        self.c <<= self.ct; self.byte_out()
        self.c <<= self.ct; self.byte_out()
        data = bytes(self.out[1:])
        if data.endswith(b"\xff"):
            data = data[:-1]
        return data + b"\xff\xac"


def contexts(bitmap):
    """Template 0 contexts with the nominal adaptive pixels, for every pixel at once."""
    h, w = bitmap.shape
    p = np.zeros((h + 2, w + 8), dtype=np.uint32)
    p[2:, 4:w + 4] = bitmap

    def at(dx, dy):
        return p[2 + dy:h + 2 + dy, 4 + dx:w + 4 + dx]

    layout = [((-1, 0), 0), ((-2, 0), 1), ((-3, 0), 2), ((-4, 0), 3), ((3, -1), 4), ((2, -1), 5), ((1, -1), 6),
              ((0, -1), 7), ((-1, -1), 8), ((-2, -1), 9), ((-3, -1), 10), ((2, -2), 11), ((1, -2), 12),
              ((0, -2), 13), ((-1, -2), 14), ((-2, -2), 15)]
    ctx = np.zeros((h, w), dtype=np.uint32)
    for (dx, dy), bit in layout:
        ctx |= at(dx, dy) << bit
    return ctx


def encode_generic(bitmap):
    h, w = bitmap.shape
    ctx = contexts(bitmap)
    coder = MQEncoder(1 << 16)
    ltp = 0
    for y in range(h):
        duplicate = int(y > 0 and np.array_equal(bitmap[y], bitmap[y - 1]) or (y == 0 and not bitmap[0].any()))
        coder.encode(0x9B25, duplicate ^ ltp)
        ltp = duplicate
        if duplicate:
            continue
        row, cx = bitmap[y].tolist(), ctx[y].tolist()
        for x in range(w):
            coder.encode(cx[x], row[x])
    return coder.flush()


def render_page(path):
    lines = []
    words = ("the quick brown fox jumps over lazy dogs while seven wizards quietly hex bold junk "
             "amid vexing frozen quarks and jaunty zebras").split()
    for n in range(60):
        line = " ".join(words[(n * 7 + k) % len(words)] for k in range(14))
        lines.append(f"72 {780 - n * 12} moveto ({line}) show")
    ps = "/Times-Roman findfont 11 scalefont setfont\n" + "\n".join(lines) + "\nshowpage\n"
    with tempfile.NamedTemporaryFile("w", suffix=".ps") as source:
        source.write(ps); source.flush()
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r300", "-g2480x3508",
                        "-sPAPERSIZE=a4", "-o", path, source.name], check=True)


def read_pbm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 3:  # magic, width, height; comments skipped
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end]); pos = end
    w, h = int(fields[1]), int(fields[2])
    raster = np.frombuffer(data[pos + 1:pos + 1 + ((w + 7) // 8) * h], dtype=np.uint8).reshape(h, (w + 7) // 8)
    return np.unpackbits(raster, axis=1)[:, :w]


def main():
    out = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        pbm = os.path.join(work, "page.pbm")
        render_page(pbm)
        bitmap = read_pbm(pbm)
        h, w = bitmap.shape
        coded = encode_generic(bitmap)
        page = (w).to_bytes(4, "big") + (h).to_bytes(4, "big") + bytes(8) + b"\x00\x00\x00"
        region = ((w).to_bytes(4, "big") + (h).to_bytes(4, "big") + bytes(8) + b"\x00" + b"\x08" +
                  bytes([3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE]) + coded)

        def segment(number, kind, data):
            return number.to_bytes(4, "big") + bytes([kind, 0, 1]) + len(data).to_bytes(4, "big") + data

        stream = segment(0, 48, page) + segment(1, 38, region)
        open(out, "wb").write(stream)
        decoded = os.path.join(work, "decoded.pbm")
        subprocess.run(["jbig2dec", "-e", "-t", "pbm", "-o", decoded, out], check=True, capture_output=True)
        assert np.array_equal(read_pbm(decoded), bitmap), "jbig2dec does not decode the page back"


if __name__ == "__main__":
    main()
