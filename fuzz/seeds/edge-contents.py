#!/usr/bin/python3
"""edge-contents.py [--after-bi] OUTDIR: writes the content streams of the inline-image pages of
tests/fixtures/cases/make_edges.py and make_ends.py as fuzz seeds, the many small images of
inline_compact_many and inline_ccitt_wide_rows cut to their first fifty (make_ends.py's JPEG page needs
Pillow; its billion-byte Flate page is left out); with --after-bi each from just after its first BI (the
inline-image parser's input), named without "inline_", else whole, named NAME.txt."""
import os
import subprocess
import sys
import tempfile

PAGES = {
    "make_edges.py": ("inline_ccitt_percent_in_data", "inline_ccitt_ei_in_data", "inline_ei_then_percent",
                      "inline_nul_then_compact", "inline_compact_many", "inline_flate_predictor_last_row"),
    "make_ends.py": ("inline_ascii85_bi_in_data", "inline_flate_bi_in_data", "inline_jpeg_bi_in_comment",
                     "inline_ccitt_wide_rows"),
}


def content(pdf):
    body = pdf.index(b"stream\n", pdf.index(b"\n4 0 obj")) + 7
    return b"Q\n".join(pdf[body:pdf.index(b"\nendstream", body)].split(b"Q\n")[:50])


def main():
    after_bi = sys.argv[1:2] == ["--after-bi"]
    out = sys.argv[-1]
    cases = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/fixtures/cases")
    with tempfile.TemporaryDirectory() as work:
        for script, pages in PAGES.items():
            subprocess.run([sys.executable, os.path.join(cases, script), work], check=True, stdout=subprocess.DEVNULL)
            for name in pages:
                path = os.path.join(work, name + ".pdf")
                if not os.path.exists(path):  # a page that needs Pillow
                    continue
                text = content(open(path, "rb").read())
                if after_bi:
                    text, name = text[text.index(b"BI") + 2:], name[len("inline_"):]
                else:
                    name += ".txt"
                with open(os.path.join(out, name), "wb") as f:
                    f.write(text)


if __name__ == "__main__":
    main()
