#!/usr/bin/python3
"""Compares a rendered page with outside renderers (the oracles), by one rule used by every render test.

Usage (run with Debian's Python, which has Pillow and numpy):

  render_compare.py check PDF PAGE DPI OURS [--password PW] [--oracles pdftoppm,mutool,gs]
                          [--save-dir DIR] [--name NAME] [--need N]
      Renders page PAGE (1-based) of PDF at DPI with the oracles in the order given (crop box,
      anti-aliased), compares OURS (any image Pillow reads, such as our BMP) with each, and passes when it
      passes against at least N oracles (default 2, or all oracles when fewer are given); oracles after
      the N-th pass are not run.
  render_compare.py compare OURS OTHER [--offset X,Y] [--save-dir DIR] [--name NAME]
      Compares two images by the same rule; OTHER is read from (X, Y) on (a browser's screenshot has the
      page margin around the canvas).

The rule: both images are cut to their common size and blurred with a Gaussian of radius 1 pixel. A pixel
mismatches when no pixel of the other image within 1 pixel (its 3 x 3 neighbourhood) is within 64 of it in
every channel, looked at from either image. A pair passes when at most 0.5% of all pixels and at most 3% of
the inked pixels (darker than 224 in some channel in either image) mismatch, and the PSNR of the two
blurred images is at least 20 dB.

Output: one line per comparison ("pdftoppm: pass mismatch 0.012% inked 0.40% psnr 31.2 dB") and a last
line "PASS" or "FAIL". Exit code 0 on pass, 1 on fail, 2 when the command cannot run (bad arguments, no
oracle could render). On a failure with --save-dir, the images (ours and each oracle's) and a difference
image (mismatching pixels red over a faded copy of ours) are saved there as NAME-*.png.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageFilter

MAX_MISMATCH = 0.005
MAX_INKED_MISMATCH = 0.03
MIN_PSNR = 20.0
TOLERANCE = 64
INK = 224


def load(path, offset=(0, 0)):
    img = Image.open(path).convert("RGB")
    if offset != (0, 0):
        img = img.crop((offset[0], offset[1], img.width, img.height))
    return img


def compare(ours, other):
    """Returns (passed, mismatch fraction, inked mismatch fraction, psnr, mismatch mask)."""
    w, h = min(ours.width, other.width), min(ours.height, other.height)
    a = np.asarray(ours.crop((0, 0, w, h)).filter(ImageFilter.GaussianBlur(1)), dtype=np.int16)
    b = np.asarray(other.crop((0, 0, w, h)).filter(ImageFilter.GaussianBlur(1)), dtype=np.int16)

    def unmatched(x, y):
        # True where no neighbour of y (3 x 3) is within TOLERANCE of x in every channel.
        padded = np.pad(y, ((1, 1), (1, 1), (0, 0)), mode="edge")
        found = np.zeros((h, w), dtype=bool)
        for dy in (0, 1, 2):
            for dx in (0, 1, 2):
                near = np.abs(x - padded[dy:dy + h, dx:dx + w]).max(axis=2) <= TOLERANCE
                found |= near
        return ~found

    mask = unmatched(a, b) | unmatched(b, a)
    inked = (a.min(axis=2) < INK) | (b.min(axis=2) < INK)
    total = w * h
    mismatch = mask.sum() / total if total else 0.0
    inked_count = inked.sum()
    inked_mismatch = (mask & inked).sum() / inked_count if inked_count else 0.0
    mse = float(((a - b).astype(np.float64) ** 2).mean()) if total else 0.0
    psnr = float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
    passed = mismatch <= MAX_MISMATCH and inked_mismatch <= MAX_INKED_MISMATCH and psnr >= MIN_PSNR
    return passed, mismatch, inked_mismatch, psnr, mask


def difference_image(ours, mask):
    h, w = mask.shape
    base = np.asarray(ours.crop((0, 0, w, h)), dtype=np.float64)
    faded = (255 - (255 - base) * 0.3).astype(np.uint8)
    faded[mask] = (255, 0, 0)
    return Image.fromarray(faded)


def render_oracle(oracle, pdf, page, dpi, password, workdir):
    out = os.path.join(workdir, oracle + ".png")
    if oracle == "pdftoppm":
        cmd = ["pdftoppm", "-r", str(dpi), "-f", str(page), "-l", str(page), "-cropbox", "-png", "-singlefile"]
        if password:
            cmd += ["-upw", password]
        cmd += [pdf, out[:-4]]
    elif oracle == "mutool":
        cmd = ["mutool", "draw", "-q", "-r", str(dpi), "-F", "png", "-o", out]
        if password:
            cmd += ["-p", password]
        cmd += [pdf, str(page)]
    elif oracle == "gs":
        cmd = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r" + str(dpi),
               "-dFirstPage=" + str(page), "-dLastPage=" + str(page), "-dUseCropBox",
               "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + out]
        if password:
            cmd += ["-sPDFPassword=" + password]
        cmd += [pdf]
    else:
        raise ValueError("unknown oracle " + oracle)
    try:
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=False)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return out if os.path.exists(out) else None


def report(label, result):
    passed, mismatch, inked, psnr, _ = result
    print("%s: %s mismatch %.3f%% inked %.2f%% psnr %.1f dB" %
          (label, "pass" if passed else "fail", mismatch * 100, inked * 100, psnr))


def save_failure(save_dir, name, ours, images, mask):
    os.makedirs(save_dir, exist_ok=True)
    ours.save(os.path.join(save_dir, name + "-ours.png"))
    for label, img in images:
        img.save(os.path.join(save_dir, "%s-%s.png" % (name, label)))
    if mask is not None:
        difference_image(ours, mask).save(os.path.join(save_dir, name + "-diff.png"))


def cmd_check(args):
    ours = load(args.ours)
    oracles = [o for o in args.oracles.split(",") if o]
    need = args.need if args.need else min(2, len(oracles))
    workdir = tempfile.mkdtemp(prefix="render-compare-")
    try:
        images, passes, worst = [], 0, None
        for oracle in oracles:
            path = render_oracle(oracle, args.pdf, args.page, args.dpi, args.password, workdir)
            if not path:
                print("%s: could not render" % oracle)
                continue
            try:
                img = load(path)
            except OSError:
                print("%s: could not render" % oracle)
                continue
            images.append((oracle, img))
            result = compare(ours, img)
            report(oracle, result)
            passes += result[0]
            if not result[0] and (worst is None or result[1] > worst[1]):
                worst = result
            if passes >= need:
                break  # enough readers agree; the others need not run
        if not images:
            print("no oracle could render the page")
            return 2
        ok = passes >= need
        print("PASS" if ok else "FAIL")
        if not ok and args.save_dir:
            mask = worst[4] if worst else compare(ours, images[0][1])[4]
            save_failure(args.save_dir, args.name, ours, images, mask)
        return 0 if ok else 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def cmd_compare(args):
    ours = load(args.ours)
    x, y = (int(v) for v in args.offset.split(","))
    other = load(args.other, (x, y))
    result = compare(ours, other)
    report("other", result)
    print("PASS" if result[0] else "FAIL")
    if not result[0] and args.save_dir:
        save_failure(args.save_dir, args.name, ours, [("other", other)], result[4])
    return 0 if result[0] else 1


def main():
    parser = argparse.ArgumentParser(description="Compare a rendered page with outside renderers.")
    sub = parser.add_subparsers(dest="command", required=True)
    check = sub.add_parser("check")
    check.add_argument("pdf")
    check.add_argument("page", type=int)
    check.add_argument("dpi", type=float)
    check.add_argument("ours")
    check.add_argument("--password", default="")
    check.add_argument("--oracles", default="pdftoppm,mutool,gs")
    check.add_argument("--save-dir", default="")
    check.add_argument("--name", default="page")
    check.add_argument("--need", type=int, default=0)
    comp = sub.add_parser("compare")
    comp.add_argument("ours")
    comp.add_argument("other")
    comp.add_argument("--offset", default="0,0")
    comp.add_argument("--save-dir", default="")
    comp.add_argument("--name", default="page")
    args = parser.parse_args()
    try:
        return cmd_check(args) if args.command == "check" else cmd_compare(args)
    except (OSError, ValueError) as e:
        print("render_compare: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
