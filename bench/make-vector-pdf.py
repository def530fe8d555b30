#!/usr/bin/env python3
"""Writes the render benchmark's files, directly (not by the engine): vector pages without text or images,
since the renderer's text and images come later and the other renderers would draw them.

  make-vector-pdf.py pages OUT [PAGES]   PAGES pages (200 by default) of some two hundred fills, strokes,
                                         curves, dashes, clips and gradients each
  make-vector-pdf.py dense OUT           one page of 20,000 short strokes and small fills, like a map
  make-vector-pdf.py clip-text OUT       one page clipped to 10,140 glyphs of Helvetica (render mode 7)
                                         and filled
  make-vector-pdf.py type3-text OUT      one page of 11,000 glyphs of a Type 3 font whose procedures each
                                         fill one path of 30 curves after d1, as plotting programs write
"""
import math
import random
import sys
import zlib


def write_pdf(path, page_contents, resources, extra=None):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    objects.update(extra or {})
    kids = []
    num = 3
    for content in page_contents:
        data = zlib.compress(content.encode())
        objects[num] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
        objects[num + 1] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources %s >>"
                            % (num, resources.encode()))
        kids.append(num + 1)
        num += 2
    objects[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    out = bytearray(b"%PDF-1.5\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as f:
        f.write(out)


RESOURCES = ("<< /ExtGState << /A << /ca 0.5 >> >> /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB "
             "/Coords [0 0 612 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.9 0.8] /C1 [0.6 0.8 1] /N 1 >> "
             "/Extend [true true] >> >> >>")


def page(rnd):
    ops = ["q 0 0 612 792 re W n /Sh sh Q"]
    for _ in range(200):
        kind = rnd.random()
        r, g, b = (round(rnd.random(), 2) for _ in range(3))
        x, y = rnd.uniform(20, 560), rnd.uniform(20, 740)
        if kind < 0.3:
            ops.append("%s %s %s rg %.1f %.1f %.1f %.1f re f" % (r, g, b, x, y, rnd.uniform(5, 60), rnd.uniform(5, 60)))
        elif kind < 0.55:
            ops.append("%s %s %s RG %.1f w %.1f %.1f m %.1f %.1f %.1f %.1f %.1f %.1f c S" % (
                r, g, b, rnd.uniform(0.5, 4), x, y, x + 40, y + 60, x + 80, y - 30, x + 120, y + 10))
        elif kind < 0.7:
            ops.append("[%d %d] 0 d %s %s %s RG 1 w %.1f %.1f m %.1f %.1f l S [] 0 d" % (
                rnd.randint(1, 8), rnd.randint(1, 8), r, g, b, x, y, x + rnd.uniform(-80, 80), y + rnd.uniform(-80, 80)))
        elif kind < 0.85:
            n = rnd.randint(5, 12)
            pts = " ".join("%.1f %.1f l" % (x + 30 * math.cos(i * 2.4), y + 30 * math.sin(i * 2.4)) for i in range(1, n))
            ops.append("/A gs %s %s %s rg %.1f %.1f m %s h f* " % (r, g, b, x + 30, y, pts))
        else:
            ops.append("q %.1f %.1f 40 40 re W n %s %s %s rg %.1f %.1f m %.1f %.1f %.1f %.1f %.1f %.1f c f Q" % (
                x, y, r, g, b, x - 10, y + 20, x + 30, y + 70, x + 60, y - 20, x + 50, y + 20))
    return "\n".join(ops)


def dense(rnd):
    ops = ["0.2 w 1 J"]
    for i in range(20000):
        x, y = rnd.uniform(0, 612), rnd.uniform(0, 792)
        if i % 4 == 0:
            ops.append("%.2f %.2f %.2f rg %.2f %.2f 3 2 re f" % (rnd.random(), rnd.random(), rnd.random(), x, y))
        else:
            ops.append("%.2f g %.2f %.2f m %.2f %.2f l %.2f %.2f l S" % (
                rnd.random() * 0.6, x, y, x + rnd.uniform(-6, 6), y + rnd.uniform(-6, 6), x + rnd.uniform(-6, 6), y))
    return "\n".join(ops)


def clip_text():
    line = "ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 5
    ops = ["BT /F1 8 Tf 7 Tr 10 TL 2 780 Td"] + ["(%s) '" % line] * 78 + ["ET 0.8 0 0 rg 0 0 612 792 re f"]
    return "\n".join(ops)


def type3_text(rnd):
    """The page's content and its font's objects (numbered from 100)."""
    procs, extra = [], {}
    for i in range(26):
        ops = ["1000 0 0 0 750 750 d1", "%d %d m" % (rnd.randrange(750), rnd.randrange(750))]
        ops += ["%d %d %d %d %d %d c" % tuple(rnd.randrange(750) for _ in range(6)) for _ in range(30)]
        data = zlib.compress(("\n".join(ops) + " h f").encode())
        extra[100 + i] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
        procs.append("/g%d %d 0 R" % (i, 100 + i))
    extra[99] = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << %s >> /Encoding << /Type /Encoding /Differences [65 %s] >> /FirstChar 65 "
                 "/LastChar 90 /Widths [%s] /Resources << >> >>" %
                 (" ".join(procs), " ".join("/g%d" % i for i in range(26)), " ".join(["1000"] * 26))).encode()
    line = ("ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 4)[:100]
    return "\n".join(["BT /F1 6 Tf 7 TL 2 785 Td"] + ["(%s) '" % line] * 110 + ["ET"]), extra


def main():
    rnd = random.Random(7)
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "pages":
        count = int(sys.argv[3]) if len(sys.argv) > 3 else 200
        write_pdf(out, [page(rnd) for _ in range(count)], RESOURCES)
    elif kind == "type3-text":
        content, extra = type3_text(rnd)
        write_pdf(out, [content], "<< /Font << /F1 99 0 R >> >>", extra)
    elif kind == "clip-text":
        write_pdf(out, [clip_text()], "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>")
    else:
        write_pdf(out, [dense(rnd)], "<< >>")


if __name__ == "__main__":
    main()
