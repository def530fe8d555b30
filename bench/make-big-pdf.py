#!/usr/bin/env python3
"""Writes a large, plain PDF for the load and save benchmarks: PAGES pages and about 15 objects per page
(page, content stream, annotations and their appearance streams, a shared font), 30,000 objects in all by
default. The file is written directly, not by the engine, so the benchmarks never measure the engine
against its own output. Make the object-stream variant with: qpdf --object-streams=generate IN OUT"""
import sys
import zlib

def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "big.pdf"
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    per_page_annots = 6  # each annotation has an appearance stream: 1 + 1 + 2*6 + 1 = 15 objects a page

    objects = {}  # number -> bytes of the body
    catalog, pages_root, font = 1, 2, 3
    next_num = 4
    kids = []
    for p in range(pages):
        page, content = next_num, next_num + 1
        next_num += 2
        annots = []
        for a in range(per_page_annots):
            annot, ap = next_num, next_num + 1
            next_num += 2
            apdata = b"0 0 1 rg 0 0 20 10 re f"
            objects[ap] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 20 10] /Length %d >>\nstream\n" % len(apdata)
                           + apdata + b"\nendstream")
            y = 700 - a * 40
            objects[annot] = (b"<< /Type /Annot /Subtype /Link /Rect [400 %d 420 %d] /Border [0 0 0] "
                              b"/A << /S /URI /URI (https://example.org/page%d/link%d) >> /AP << /N %d 0 R >> >>"
                              % (y, y + 10, p + 1, a, ap))
            annots.append(annot)
        info = next_num
        next_num += 1
        objects[info] = b"<< /PageLabel (%d) /Scale 1.000244140625 /Note (page %d of the benchmark file) >>" % (p + 1, p + 1)
        text = (b"BT /F1 12 Tf 72 720 Td (Page %d of %d) Tj ET\n" % (p + 1, pages)) * 20
        data = zlib.compress(text)
        objects[content] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
        objects[page] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                         b"/Resources << /Font << /F1 %d 0 R >> >> /Annots [%s] /PieceInfo %d 0 R >>"
                         % (pages_root, content, font, b" ".join(b"%d 0 R" % n for n in annots), info))
        kids.append(page)
    objects[catalog] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages_root
    objects[pages_root] = (b"<< /Type /Pages /Count %d /Kids [%s] >>"
                           % (pages, b" ".join(b"%d 0 R" % k for k in kids)))
    objects[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"

    body = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(body)
        body += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    xref = len(body)
    size = next_num
    body += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        body += b"%010d 00000 n \n" % offsets[num]
    body += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, catalog, xref)
    with open(out, "wb") as f:
        f.write(body)
    print(f"{out}: {pages} pages, {size - 1} objects, {len(body)} bytes")

if __name__ == "__main__":
    main()
