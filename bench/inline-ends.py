"""Pages whose inline images' ends must be cheap to find, rendered whole-process at 72 dpi into /dev/null,
24-bit RGB on every side, interleaved, medians: the engine's probe against the outside renderer each page
names, and the goal: within twice its time, or within a tenth of a second of it where both take less; for
make_unmarked.py's shared bomb, within three times the faster of pdftoppm and Ghostscript.
Usage: inline-ends.py PDFPROBE RUNS WORKDIR
The pages (written into WORKDIR): make_ends.py's 1,000 one-row CCITT images a million columns wide in a
layer that is off (against Ghostscript: mutool refuses images that wide, pdftoppm takes over a minute) and
its two 4 x 4 Flate images that inflate to a billion bytes each (against mutool and pdftoppm);
make_edges.py's 40,000 small CCITT images written "BI/W" (against mutool); and, written here, 20,000
ASCII85 images none of which has its end marker and 20,000 JPEG images without their end marker, in one
content stream each (against mutool), and 1,000 drawn one-row CCITT image masks a million columns wide, coded
one- and two-dimensionally, four bytes each (against Ghostscript: reducing a packed row to the cells it is
drawn into costs what its bytes do, not a table of its columns); make_unmarked.py's six images in a layer that
is off, each declaring 70000 x 70000, whose Flate data goes on into one deflate stream that inflates to
700 MB (against pdftoppm and Ghostscript: each end is the stream's end, counted once, not inflated)."""
import os
import subprocess
import sys

from wholeproc import interleaved, log

probe, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))
cases_dir = os.path.join(here, "..", "tests", "fixtures", "cases")
sys.path.insert(0, cases_dir)
from make_ends import page, pdf_bytes  # noqa: E402

for script in ("make_ends.py", "make_edges.py", "make_unmarked.py"):
    subprocess.run(["/usr/bin/python3", os.path.join(cases_dir, script), work], check=True,
                   stdout=subprocess.DEVNULL)


def many(name, image):
    """20,000 copies of one inline image, each placed in its own cell, then a green square."""
    body = b"".join(b"q 5 0 0 5 %d %d cm " % (k % 40 * 5, k // 40 % 40 * 5) + image + b" Q\n"
                    for k in range(20000))
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(pdf_bytes(page(body + b"0 0.6 0 rg 150 150 40 40 re f\n")))
    return path


no_marker = many("inline_ascii85_no_markers.pdf", b"BI /W 4 /H 1 /BPC 8 /CS /G /F /A85 ID 9jqo^ EI")
no_eoi = many("inline_jpeg_no_end_markers.pdf",
              b"BI /W 4 /H 4 /BPC 8 /CS /G /F /DCT ID \xff\xd8\xff\xdb\x00\x04\x00\x00\xff\xda\x00\x02abc EI")

wide_drawn = os.path.join(work, "inline_ccitt_wide_rows_drawn.pdf")
with open(wide_drawn, "wb") as f:
    f.write(pdf_bytes(page(b"".join(
        b"q 10 0 0 10 %d %d cm BI /W 1048576 /H 1 /IM true /F /CCF /DP << /K %d /Columns 1048576 >> ID "
        b"\x00\x1a\x2b\x3c\nEI Q\n" % (k % 20 * 10, k // 20 % 20 * 10, k % 2 * 2) for k in range(1000))
        + b"0 0.6 0 rg 150 150 40 40 re f\n")))


def outside(tool, path):
    if tool == "gs":
        return ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r72", "-dFirstPage=1",
                "-dLastPage=1", "-sOutputFile=/dev/null", path]
    if tool == "mutool":
        return ["mutool", "draw", "-q", "-c", "rgb", "-F", "pnm", "-r", "72", "-o", "/dev/null", path, "1"]
    return ["pdftoppm", "-r", "72", "-f", "1", "-l", "1", path]


pages = [
    ("inline_ccitt_wide_rows.pdf", ["gs"]),
    ("inline_flate_bombs.pdf", ["mutool", "pdftoppm"]),
    ("inline_compact_many.pdf", ["mutool"]),
    (no_marker, ["mutool"]),
    (no_eoi, ["mutool"]),
    (wide_drawn, ["gs"]),
    ("inline_flate_shared_bomb.pdf", ["pdftoppm", "gs"]),
]
# Pages judged against the faster of their outside renderers, and by how many times its time.
faster_of = {"inline_flate_shared_bomb.pdf": 3}
log(f"medians of {runs} interleaved runs, load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
log(f"{'page':<34}{'ours ms':>9}{'tool':>10}{'its ms':>9}{'ratio':>8}  goal (2x, or 100 ms; 3x the faster)")
for name, tools in pages:
    path = os.path.join(work, name)
    commands = [[probe, "renderpages", path, "1", "1", "72", "/dev/null"]] + [outside(t, path) for t in tools]
    results = interleaved(commands, runs)
    if results[0] is None:
        log(f"{os.path.basename(path):<34} ours failed")
        continue
    ours = results[0][0]
    factor = faster_of.get(os.path.basename(path))
    fastest = min((r[0] for r in results[1:] if r is not None), default=None)
    for tool, result in zip(tools, results[1:]):
        if result is None:
            log(f"{os.path.basename(path):<34}{ours:9.1f}{tool:>10}   failed")
            continue
        theirs = result[0]
        if factor is None:
            met = "met" if ours <= 2 * theirs or ours - theirs <= 100 else "NOT MET"
        elif theirs == fastest:
            met = "met" if ours <= factor * theirs else "NOT MET"
        else:
            met = "(not the faster)"
        log(f"{os.path.basename(path):<34}{ours:9.1f}{tool:>10}{theirs:9.1f}{ours / theirs:8.2f}  {met}")
