#!/usr/bin/python3
"""Renders every page of a folder of PDF files with pdfprobe and the oracles and prints a pass table by feature.

Usage (Debian's Python, which has Pillow and numpy):

  render_survey.py FOLDER [--probe build/pdfprobe] [--dpi 72,150] [--first-only] [-j 4]
                   [--cache DIR] [--password NAME=PW ...] [--out DIR] [--only SUBSTRING]

Each page is drawn by pdfprobe and by pdftoppm, mutool draw and Ghostscript with the settings of
render_compare.py. The oracles agree on a page when some two of them pass the rule against each other; ours
passes when it passes against at least two oracles (render_compare.py's `check`). The oracles' images are
kept in --cache (named by the file's content hash, page, dpi and oracle) so later runs draw only ours.

Features per page: font kinds and embedding from pdffonts, image codecs and kinds from pdfimages -list,
shading types, pattern types, colour space families, soft masks and blend modes from the objects reachable
from the page (qpdf --json). The table counts only pages where the oracles agree, and gives the pass rate with
and without the pages that use soft masks or blend modes.

A password comes from --password NAME=PW (NAME: the file's name or its path under FOLDER) or from a sidecar
file PDF.password beside it. The per-page results go to OUT/results-DPI.jsonl, the failing pages to
OUT/failing-DPI.txt and the table to OUT/table.md (OUT defaults to the current folder).
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_compare  # noqa: E402

ORACLES = ("pdftoppm", "mutool", "gs")
TIMEOUT = 180
COLOR_FAMILIES = {"/CalRGB", "/CalGray", "/Lab", "/ICCBased", "/Separation", "/DeviceN", "/Indexed", "/Pattern"}
SKIP_KEYS = {"/Parent", "/P", "/Dest", "/A", "/Next", "/Prev", "/First", "/Last", "/StructParent",
             "/StructParents", "/Metadata", "/Thumb", "/B", "/PieceInfo"}


def run(cmd, timeout=TIMEOUT):
    try:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, check=False)
        return r.returncode, r.stdout.decode("utf-8", "replace")
    except (OSError, subprocess.TimeoutExpired):
        return -1, ""


def file_hash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:20]


# ---- features ----

def page_count(pdf, password):
    cmd = ["pdfinfo"] + (["-upw", password] if password else []) + [pdf]
    _, out = run(cmd, 60)
    m = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(m.group(1)) if m else 0


def column_table(out):
    """Parses the fixed-column tables of pdffonts and pdfimages -list."""
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("---"):
            spans = [(m.start(), m.end()) for m in re.finditer(r"-+", line)]
            names = [lines[i - 1][a:b if k + 1 < len(spans) else None].strip()
                     for k, (a, b) in enumerate(spans)]
            rows = []
            for row in lines[i + 1:]:
                cells = [row[a:(spans[k + 1][0] if k + 1 < len(spans) else None)].strip()
                         for k, (a, b) in enumerate(spans)]
                rows.append(dict(zip(names, cells)))
            return rows
    return []


def font_features(pdf, page, password):
    cmd = ["pdffonts", "-f", str(page), "-l", str(page)] + (["-upw", password] if password else []) + [pdf]
    _, out = run(cmd, 60)
    feats = set()
    for row in column_table(out):
        kind = row.get("type", "")
        if not kind:
            continue
        feats.add("font %s %s" % (kind, "embedded" if row.get("emb") == "yes" else "not embedded"))
    return feats


def image_features(pdf, page, password):
    cmd = ["pdfimages", "-list", "-f", str(page), "-l", str(page)] + (["-upw", password] if password else [])
    _, out = run(cmd + [pdf], 60)
    feats = set()
    # One run of dashes under the header: the values hold no blanks, so the columns split on them.
    lines = out.splitlines()
    rows = [dict(zip(lines[0].split(), line.split())) for line in lines[2:]] if len(lines) > 2 else []
    for row in rows:
        kind, enc, color = row.get("type", ""), row.get("enc", ""), row.get("color", "")
        if not kind:
            continue
        if kind == "smask":
            feats.add("soft mask")
            continue
        feats.add("image %s" % enc)
        if kind != "image":
            feats.add("image kind %s" % kind)
        if color in ("lab", "icc", "index", "sep", "devn"):
            feats.add("image colour %s" % color)
    return feats


def object_features(pdf, password):
    """Returns {page number: set of features} for what is reachable from each page's dictionary."""
    cmd = ["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf"]
    if password:
        cmd.append("--password=" + password)
    code, out = run(cmd + [pdf], 300)
    try:
        data = json.loads(out)
    except ValueError:
        return {}
    objects = {}
    for key, val in data.get("qpdf", [{}, {}])[1].items():
        if key.startswith("obj:"):
            v = val.get("value", val.get("stream", {}).get("dict"))
            objects[key[4:]] = v
    ref = re.compile(r"^\d+ \d+ R$")

    def walk(start, feats, seen):
        stack = [start]
        while stack:
            node = stack.pop()
            if isinstance(node, str):
                if ref.match(node) and node not in seen:
                    seen.add(node)
                    stack.append(objects.get(node))
                continue
            if isinstance(node, list):
                if node and isinstance(node[0], str) and node[0] in COLOR_FAMILIES:
                    feats.add("colour " + node[0][1:])
                stack.extend(node)
                continue
            if not isinstance(node, dict):
                continue
            if "/ShadingType" in node:
                feats.add("shading type %s" % node["/ShadingType"])
            if "/PatternType" in node:
                if node["/PatternType"] == 1:
                    feats.add("tiling pattern" + (" uncoloured" if node.get("/PaintType") == 2 else ""))
                else:
                    feats.add("shading pattern")
            smask = node.get("/SMask")
            if smask is not None and smask != "/None":
                feats.add("soft mask")
            bm = node.get("/BM")
            if bm is not None:
                modes = bm if isinstance(bm, list) else [bm]
                if any(m not in ("/Normal", "/Compatible") for m in modes):
                    feats.add("blend mode")
            group = node.get("/Group")
            if isinstance(group, dict) and group.get("/S") == "/Transparency":
                feats.add("transparency group")
            for key, val in node.items():
                if key not in SKIP_KEYS:
                    stack.append(val)

    result = {}
    for page in data.get("pages", []):
        number = page.get("pageposfrom1")
        obj = page.get("object")
        feats, seen = set(), {obj}
        walk(objects.get(obj), feats, seen)
        # Inherited resources.
        parent = (objects.get(obj) or {}).get("/Parent")
        hops = 0
        while isinstance(parent, str) and hops < 64:
            pdict = objects.get(parent) or {}
            if "/Resources" in pdict:
                walk(pdict["/Resources"], feats, seen)
            parent = pdict.get("/Parent")
            hops += 1
        result[number] = feats
    return result


# ---- rendering ----

def oracle_image(oracle, pdf, digest, page, dpi, password, cache):
    name = os.path.join(cache, "%s-p%d-%s-%s.png" % (digest, page, ("%g" % dpi), oracle))
    if os.path.exists(name):
        return name
    workdir = tempfile.mkdtemp(prefix="survey-")
    try:
        path = render_compare.render_oracle(oracle, pdf, page, dpi, password, workdir)
        if not path:
            return None
        tmp = name + ".%d.tmp" % os.getpid()
        os.replace(path, tmp)
        os.replace(tmp, name)  # two surveys may share the cache
        return name
    finally:
        subprocess.run(["rm", "-rf", workdir], check=False)


def survey_page(job):
    pdf, rel, digest, page, dpi, password, probe, cache = job
    result = {"file": rel, "page": page, "dpi": dpi}
    images = {}
    for oracle in ORACLES:
        path = oracle_image(oracle, pdf, digest, page, dpi, password, cache)
        if path:
            try:
                images[oracle] = render_compare.load(path)
            except OSError:
                pass
    agree = False
    names = list(images)
    for i in range(len(names)):
        for k in range(i + 1, len(names)):
            if render_compare.compare(images[names[i]], images[names[k]])[0]:
                agree = True
    result["agree"] = agree
    with tempfile.TemporaryDirectory(prefix="survey-ours-") as workdir:
        out = os.path.join(workdir, "ours.bmp")
        cmd = [probe, "render", pdf, str(page), "%g" % dpi, out] + ([password] if password else [])
        code, _ = run(cmd)
        result["exit"] = code
        passes, scores = 0, {}
        if os.path.exists(out) and os.path.getsize(out) > 0:
            try:
                ours = render_compare.load(out)
            except OSError:
                ours = None
            for oracle in ORACLES:
                if ours is None or oracle not in images:
                    continue
                ok, mismatch, inked, psnr, _ = render_compare.compare(ours, images[oracle])
                scores[oracle] = [bool(ok), round(mismatch * 100, 3), round(inked * 100, 2), round(psnr, 1)]
                passes += bool(ok)
        result["scores"] = scores
        result["pass"] = passes >= min(2, len(images)) and bool(images)
    return result


# ---- table ----

def table(results, features, dpi):
    rows = {}
    agreeing = [r for r in results if r["agree"]]
    for r in agreeing:
        feats = features.get((r["file"], r["page"]), set())
        for f in feats | {"all pages"}:
            row = rows.setdefault(f, [0, 0])
            row[0] += 1
            row[1] += r["pass"]
    plain = [r for r in agreeing
             if not features.get((r["file"], r["page"]), set()) & {"soft mask", "blend mode"}]
    lines = ["### %g dpi" % dpi, "",
             "%d pages, oracles agree on %d; ours passes %d of them (%.1f%%); without pages using soft masks or "
             "blend modes: %d of %d (%.1f%%)." %
             (len(results), len(agreeing), sum(r["pass"] for r in agreeing),
              100.0 * sum(r["pass"] for r in agreeing) / max(1, len(agreeing)),
              sum(r["pass"] for r in plain), len(plain), 100.0 * sum(r["pass"] for r in plain) / max(1, len(plain))),
             "", "| feature | pages | pass | fail | pass % |", "| --- | ---: | ---: | ---: | ---: |"]
    for f in sorted(rows, key=lambda k: (k != "all pages", k)):
        total, ok = rows[f]
        lines.append("| %s | %d | %d | %d | %.1f |" % (f, total, ok, total - ok, 100.0 * ok / total))
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description="Render pass table by feature over a folder of PDF files.")
    ap.add_argument("folder")
    ap.add_argument("--probe", default=os.path.join(os.getcwd(), "build", "pdfprobe"))
    ap.add_argument("--dpi", default="72,150")
    ap.add_argument("--first-only", action="store_true")
    ap.add_argument("-j", type=int, default=4)
    ap.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "render-survey-oracles"))
    ap.add_argument("--password", action="append", default=[], help="NAME=PW")
    ap.add_argument("--out", default=".")
    ap.add_argument("--only", default="", help="survey only files whose path contains this")
    args = ap.parse_args()
    os.makedirs(args.cache, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    passwords = dict(p.split("=", 1) for p in args.password if "=" in p)
    dpis = [float(d) for d in args.dpi.split(",") if d]

    files = []
    for root, _, names in os.walk(args.folder):
        for n in sorted(names):
            if n.lower().endswith(".pdf"):
                full = os.path.join(root, n)
                rel = os.path.relpath(full, args.folder)
                if args.only and args.only not in rel:
                    continue
                pw = passwords.get(rel, passwords.get(n, ""))
                if not pw and os.path.exists(full + ".password"):
                    with open(full + ".password") as f:
                        pw = f.read().strip()
                files.append((full, rel, pw))
    files.sort(key=lambda f: f[1])

    def file_info(entry):
        full, rel, pw = entry
        count = page_count(full, pw)
        pages = list(range(1, min(count, 1) + 1)) if args.first_only else list(range(1, count + 1))
        objs = object_features(full, pw)
        feats = {}
        for p in pages:
            feats[p] = objs.get(p, set()) | font_features(full, p, pw) | image_features(full, p, pw)
        return entry, file_hash(full), pages, feats

    features, jobs = {}, {d: [] for d in dpis}
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        for (full, rel, pw), digest, pages, feats in pool.map(file_info, files):
            for p in pages:
                features[(rel, p)] = feats[p]
                for d in dpis:
                    jobs[d].append((full, rel, digest, p, d, pw, os.path.abspath(args.probe), args.cache))

    tables = []
    for d in dpis:
        results = []
        with concurrent.futures.ProcessPoolExecutor(args.j) as pool:
            for r in pool.map(survey_page, jobs[d]):
                r["features"] = sorted(features.get((r["file"], r["page"]), set()))
                results.append(r)
        with open(os.path.join(args.out, "results-%g.jsonl" % d), "w") as f:
            for r in results:
                f.write(json.dumps(r) + "\n")
        with open(os.path.join(args.out, "failing-%g.txt" % d), "w") as f:
            for r in results:
                if r["agree"] and not r["pass"]:
                    f.write("%s %d %s | %s\n" % (r["file"], r["page"], " ".join(
                        "%s:%s" % (k, "/".join(str(x) for x in v[1:])) for k, v in r["scores"].items()),
                        ", ".join(r["features"])))
        tables.append(table(results, features, d))
    text = "\n".join(tables)
    with open(os.path.join(args.out, "table.md"), "w") as f:
        f.write(text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
