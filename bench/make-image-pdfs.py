#!/usr/bin/python3
"""Makes the image benchmark's pages in a folder: a 3000 x 4000 JPEG photograph filling a page
(jpeg-photo.pdf), an A4 page of text scanned at 600 dpi as CCITT Group 4 (g4-scan.pdf, by Ghostscript's
tiffg4 device and tiff2pdf), and a 2400 x 1800 JPEG 2000 photograph (jpx-photo.pdf, by opj_compress).
Usage: /usr/bin/python3 bench/make-image-pdfs.py FOLDER   (needs Pillow, numpy, gs, tiff2pdf, opj_compress)"""

import os
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image


def photo(width, height, seed):
    """Smooth shapes with fine grain: about as hard to compress as a photograph."""
    rng = np.random.default_rng(seed)
    small = rng.random((height // 100 + 2, width // 100 + 2, 3))
    base = np.array(Image.fromarray((small * 255).astype(np.uint8)).resize((width, height), Image.BICUBIC), dtype=np.float32)
    y, x = np.mgrid[0:height, 0:width]
    base[..., 0] += 40 * np.sin(x / 37.0) * np.cos(y / 53.0)
    base += rng.normal(0, 6, base.shape).astype(np.float32)
    return Image.fromarray(np.clip(base, 0, 255).astype(np.uint8))


def write_pdf(path, width_pt, height_pt, image_dict, data):
    content = b"q %g 0 0 %g 0 0 cm /Im0 Do Q" % (width_pt, height_pt)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Resources << /XObject << /Im0 5 0 R >> >> "
        b"/Contents 4 0 R >>" % (width_pt, height_pt),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image " + image_dict + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        jpg = os.path.join(work, "photo.jpg")
        photo(3000, 4000, 1).save(jpg, quality=85)
        write_pdf(os.path.join(folder, "jpeg-photo.pdf"), 612, 816,
                  b"/Width 3000 /Height 4000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                  open(jpg, "rb").read())

        ppm = os.path.join(work, "photo.ppm")
        photo(2400, 1800, 2).save(ppm)
        jp2 = os.path.join(work, "photo.jp2")
        subprocess.run(["opj_compress", "-i", ppm, "-o", jp2, "-r", "20"], check=True, stdout=subprocess.DEVNULL)
        write_pdf(os.path.join(folder, "jpx-photo.pdf"), 792, 594,
                  b"/Width 2400 /Height 1800 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode",
                  open(jp2, "rb").read())

        # An A4 page of text at 600 dpi by Ghostscript, as a bilevel TIFF, coded Group 4 by tiffcp.
        ps = os.path.join(work, "page.ps")
        with open(ps, "w") as f:
            f.write("/Times-Roman 10 selectfont\n")
            for line in range(70):
                f.write("50 %d moveto (Line %d of a scanned page: the quick brown fox jumps over the lazy dog, "
                        "0123456789.) show\n" % (790 - line * 11, line))
            f.write("showpage\n")
        tif = os.path.join(work, "page.tif")
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=tiffg4", "-r600",
                        "-sPAPERSIZE=a4", "-sOutputFile=" + tif, ps], check=True)
        subprocess.run(["tiff2pdf", "-o", os.path.join(folder, "g4-scan.pdf"), tif], check=True)


if __name__ == "__main__":
    main()
