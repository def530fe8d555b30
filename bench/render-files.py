"""Renders files at 72 and 150 dpi with the engine's probe, mutool draw and pdftoppm, whole processes, all
24-bit RGB into /dev/null, interleaved; prints medians, peak memory and the ratios to mutool, whole-process
and net of each tool's start-up (its time on a minimal page).
Usage: render-files.py PDFPROBE RUNS [--dpi N[,N...]] FILE:all|first...   (72 and 150 dpi unless given)"""
import os
import sys
import tempfile

from wholeproc import interleaved, ratio, log

probe, runs = sys.argv[1], int(sys.argv[2])
args = sys.argv[3:]
resolutions = (72, 150)
if args[:1] == ["--dpi"]:
    resolutions = tuple(int(d) for d in args[1].split(","))
    args = args[2:]
cases = [arg.rsplit(":", 1) for arg in args]


def commands(path, dpi, every):
    dpi = str(dpi)
    return [[probe, "renderpages", path, "1", "0" if every else "1", dpi, "/dev/null"],
            ["mutool", "draw", "-q", "-c", "rgb", "-F", "pnm", "-r", dpi, "-o", "/dev/null", path]
            + ([] if every else ["1"]),
            ["pdftoppm", "-r", dpi] + ([] if every else ["-f", "1", "-l", "1"]) + [path]]


with tempfile.TemporaryDirectory() as work:
    minimal = os.path.join(work, "minimal.pdf")
    body = b"0 0 10 10 re f\n"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
               b"<< /Length %d >>\nstream\n%s\nendstream" % (len(body), body)]
    data, offsets = bytearray(b"%PDF-1.4\n"), []
    for n, obj in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n%s\nendobj\n" % (n, obj)
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    data += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    open(minimal, "wb").write(data)

    log(f"medians of {runs} interleaved runs, load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    log(f"{'case':<38}{'ours ms':>9}{'mutool':>9}{'pdftoppm':>9}{'/mutool':>9}{'net/mu':>8}"
        f"{'ours MB':>9}{'mu MB':>8}{'pp MB':>8}")
    for dpi in resolutions:
        start = interleaved(commands(minimal, dpi, False), max(runs, 9))
        for path, pages in cases:
            res = interleaved(commands(path, dpi, pages == "all"), runs)
            name = f"{'AllPages' if pages == 'all' else 'FirstPage'}/{os.path.basename(path)}/{dpi}dpi"
            if any(r is None for r in res):
                log(f"{name:<38} failed")
                continue
            (o, om), (m, mm), (p, pm) = res
            log(f"{name:<38}{o:9.1f}{m:9.1f}{p:9.1f}{ratio(o, m):9.2f}"
                f"{ratio(o - start[0][0], m - start[1][0]):8.2f}{om:9.1f}{mm:8.1f}{pm:8.1f}")
