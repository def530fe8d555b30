#!/usr/bin/env python3
"""Writes the shading pages of the render benchmarks, directly (not by the engine):

  make-shading-pdfs.py calculator OUT   a Letter page covered by a function-based shading (type 1) whose
                                        PostScript calculator function (type 4) makes waves with sin and
                                        cos, and a disc filled with a shading pattern whose program branches
  make-shading-pdfs.py rings OUT        a Letter page covered by one function-based shading whose calculator
                                        function draws rings with sqrt and sin (some fifteen across the page)
  make-shading-pdfs.py waves-cmyk OUT   the same with crossing sine waves in DeviceCMYK, the domain in degrees
  make-shading-pdfs.py clipped-axial-rgb OUT      3,500 small clipped axial shadings, each a dictionary of
  make-shading-pdfs.py clipped-axial-cmyk OUT     its own with /Extend, sharing one sampled function of 4,096
  make-shading-pdfs.py clipped-radial-rgb OUT     samples, painted by sh (RGB, CMYK; axial, radial)
  make-shading-pdfs.py clipped-radial-cmyk OUT
  make-shading-pdfs.py clipped-pattern OUT        the same as shading patterns filling small triangles, 500
                                                  of them with a sampled function of their own

The benchmark's page of three shared gradient dictionaries is the case fixture
tests/fixtures/cases/gradients_4096.pdf.
"""
import random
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


def function_page(space, ranges, domain, program):
    """One function-based shading over a Letter page, its domain stretched over the page."""
    sx, sy = 612.0 / (domain[1] - domain[0]), 792.0 / (domain[3] - domain[2])
    matrix = "[%g 0 0 %g %g %g]" % (sx, sy, -domain[0] * sx, -domain[2] * sy)
    domain_text = " ".join("%g" % d for d in domain)
    return page("/Sh0 sh\n", "<< /Shading << /Sh0 5 0 R >> >>", [
        "<< /ShadingType 1 /ColorSpace %s /Domain [%s] /Matrix %s /Function 6 0 R >>" % (space, domain_text, matrix),
        stream("/FunctionType 4 /Domain [%s] /Range [%s]" % (domain_text, ranges), program),
    ])


def rings():
    # Inputs x y in 0..1, outputs r g b: rings of sin(distance from the middle).
    program = ("{ 0.5 sub dup mul exch 0.5 sub dup mul add sqrt 3600 mul sin 1 add 2 div "
               "dup 0.5 mul 1 exch sub 0.4 }")
    return function_page("/DeviceRGB", "0 1 0 1 0 1", (0, 1, 0, 1), program)


def waves_cmyk():
    # Inputs x y in degrees, outputs c m y k.
    program = "{ 2 copy add 4 mul cos 1 add 2 div 3 1 roll 8 mul sin 1 add 2 div exch 8 mul cos 1 add 4 div 0.1 }"
    return function_page("/DeviceCMYK", "0 1 0 1 0 1 0 1", (0, 360, 0, 360), program)


def sampled_function(components, seed):
    """A sampled function of 4,096 samples: a sawtooth per component, shifted by the seed."""
    data = bytes(b for i in range(4096)
                 for b in ((i + seed) % 256, (255 - i - seed) % 256, (i * 3 + seed) % 256, 20)[:components])
    return stream("/FunctionType 0 /Domain [0 1] /Range [%s] /Size [4096] /BitsPerSample 8"
                  % " ".join(["0 1"] * components), data)


def clipped(space, radial=False, through_pattern=False, count=3500, functions=1):
    """Count small shadings at random places, each a dictionary of its own, clipped to a triangle (by sh)
    or filling one (through a pattern), using Functions sampled functions in turn."""
    components = 4 if space == "/DeviceCMYK" else 3
    coords = "[0.5 0.5 0 0.5 0.5 0.7]" if radial else "[0 0 1 0]"
    extra = [sampled_function(components, k) for k in range(functions)]
    first = 5 + len(extra)
    random.seed(1)
    parts, names = [], []
    for i in range(count):
        x, y = random.uniform(0, 560), random.uniform(0, 740)
        triangle = "%.1f %.1f m %.1f %.1f l %.1f %.1f l h" % (x, y, x + 20, y + 5, x + 10, y + 25)
        shading = ("<< /ShadingType %d /ColorSpace %s /Coords %s /Function %d 0 R /Extend [true true] >>"
                   % (3 if radial else 2, space, coords, 5 + i % functions))
        if through_pattern:
            extra.append("<< /PatternType 2 /Shading %s /Matrix [30 0 0 30 %.1f %.1f] >>" % (shading, x, y))
            parts.append("/Pattern cs /P%d scn %s f" % (i, triangle))
        else:
            extra.append(shading)
            parts.append("q %s W n 30 0 0 30 %.1f %.1f cm /Sh%d sh Q" % (triangle, x, y, i))
        names.append("/%s%d %d 0 R" % ("P" if through_pattern else "Sh", i, first + i))
    resources = "<< /%s << %s >> >>" % ("Pattern" if through_pattern else "Shading", " ".join(names))
    return page("\n".join(parts), resources, extra)


def main():
    kinds = {"calculator": calculator, "rings": rings, "waves-cmyk": waves_cmyk,
             "clipped-axial-rgb": lambda: clipped("/DeviceRGB"),
             "clipped-axial-cmyk": lambda: clipped("/DeviceCMYK"),
             "clipped-radial-rgb": lambda: clipped("/DeviceRGB", radial=True),
             "clipped-radial-cmyk": lambda: clipped("/DeviceCMYK", radial=True),
             "clipped-pattern": lambda: clipped("/DeviceRGB", through_pattern=True, count=500, functions=500)}
    if len(sys.argv) != 3 or sys.argv[1] not in kinds:
        sys.exit(__doc__)
    with open(sys.argv[2], "wb") as f:
        f.write(pdf_bytes(kinds[sys.argv[1]]()))


if __name__ == "__main__":
    main()
