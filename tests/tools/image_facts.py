#!/usr/bin/python3
"""Facts about image files as Pillow reads them, for the tests of the raster outputs.

  image_facts.py info FILE     one line: FORMAT MODE WIDTHxHEIGHT DPI COMPRESSION (DPI "-" when the file
                               has none, COMPRESSION "-" when Pillow names none)
  image_facts.py psnr A B      the PSNR in dB of the two pictures (RGB, cut to their common size)
"""

import sys

import numpy as np
from PIL import Image


def info(path):
    img = Image.open(path)
    img.load()
    dpi = img.info.get("dpi")
    dpi_text = "%g" % round(float(dpi[0])) if dpi else "-"
    print("%s %s %dx%d %s %s" % (img.format, img.mode, img.width, img.height, dpi_text,
                                 img.info.get("compression", "-")))


def psnr(a_path, b_path):
    a, b = Image.open(a_path).convert("RGB"), Image.open(b_path).convert("RGB")
    w, h = min(a.width, b.width), min(a.height, b.height)
    x = np.asarray(a.crop((0, 0, w, h)), dtype=np.float64)
    y = np.asarray(b.crop((0, 0, w, h)), dtype=np.float64)
    mse = ((x - y) ** 2).mean()
    print("inf" if mse == 0 else "%.1f" % (10 * np.log10(255.0 ** 2 / mse)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "info":
        info(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "psnr":
        psnr(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
