#!/usr/bin/env python3
"""Writes the calculator shading page of the render benchmark, directly (not by the engine):

  make-shading-pdfs.py calculator OUT   a Letter page covered by a function-based shading (type 1) whose
                                        PostScript calculator function (type 4) makes waves with sin and
                                        cos, and a disc filled with a shading pattern whose program branches

The benchmark's gradient page is the case fixture tests/fixtures/cases/gradients_4096.pdf.
"""
import sys


def pdf_bytes(objects):
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        if isinstance(body, str):
            body = body.encode("latin-1")
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def stream(entries, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    return b"<< " + entries.encode("latin-1") + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page(content, resources, extra):
    return [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %s /Contents 4 0 R >>" % resources,
        stream("", content),
    ] + list(extra)


def calculator():
    # Inputs x y, outputs r g b: waves across, up and along the diagonal.
    waves = ("{ exch dup 1080 mul sin 1 add 2 div 3 1 roll exch dup 720 mul cos 1 add 2 div 3 1 roll "
             "add 540 mul sin 1 add 2 div }")
    # Two colour formulas on either side of a wavy line (inputs in degrees).
    branch = ("{ 2 copy exch 2 mul sin 60 mul gt { cos 1 add 2 div exch 3 mul sin 1 add 2 div 0.3 } "
              "{ 2 mul cos 1 add 4 div exch 2 div sin abs 0.9 3 1 roll } ifelse }")
    disc = ("456 396 m 456 482.2 386.2 552 300 552 c 213.8 552 144 482.2 144 396 c "
            "144 309.8 213.8 240 300 240 c 386.2 240 456 309.8 456 396 c h")
    content = "/Sh0 sh\n/Pattern cs /P0 scn " + disc + " f\n"
    return page(content, "<< /Shading << /Sh0 5 0 R >> /Pattern << /P0 7 0 R >> >>", [
        "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0] /Function 6 0 R >>",
        stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", waves),
        "<< /PatternType 2 /Matrix [1 0 0 1 300 396] /Shading << /ShadingType 1 /ColorSpace /DeviceRGB "
        "/Domain [-180 180 -180 180] /Matrix [0.8 0 0 0.8 0 0] /Function 8 0 R >> >>",
        stream("/FunctionType 4 /Domain [-180 180 -180 180] /Range [0 1 0 1 0 1]", branch),
    ])


def main():
    kinds = {"calculator": calculator}
    if len(sys.argv) != 3 or sys.argv[1] not in kinds:
        sys.exit(__doc__)
    with open(sys.argv[2], "wb") as f:
        f.write(pdf_bytes(kinds[sys.argv[1]]()))


if __name__ == "__main__":
    main()
