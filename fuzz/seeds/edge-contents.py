#!/usr/bin/python3
"""edge-contents.py [--after-bi] OUTDIR: writes the content streams of the inline-image pages of
tests/fixtures/cases/make_edges.py, make_ends.py and make_unmarked.py as fuzz seeds, the many small images
of inline_compact_many and inline_ccitt_wide_rows cut to their first fifty and every seed to its first
60,000 bytes (the JPEG pages need Pillow; the billion-byte and shared Flate bombs are left out); with
--after-bi each from just after its first BI (the inline-image parser's input), named without "inline_",
else whole, named NAME.txt."""
import os
import subprocess
import sys
import tempfile

PAGES = {
    "make_edges.py": ("inline_ccitt_percent_in_data", "inline_ccitt_ei_in_data", "inline_ei_then_percent",
                      "inline_nul_then_compact", "inline_compact_many", "inline_flate_predictor_last_row"),
    "make_ends.py": ("inline_ascii85_bi_in_data", "inline_flate_bi_in_data", "inline_jpeg_bi_in_comment",
                     "inline_ccitt_wide_rows"),
    "make_unmarked.py": ("inline_runlength_no_end_byte", "inline_lzw_no_end_code_then_image",
                         "inline_jpeg_no_end_marker_then_jpeg", "inline_hex_no_end_marker_then_hex",
                         "inline_a85_no_end_marker_then_a85", "inline_whole_image_after_unmarked_ones"),
}
# The fuzzers take inputs up to 64 KB.
MAX_SEED = 60000


def content(pdf):
    body = pdf.index(b"stream\n", pdf.index(b"\n4 0 obj")) + 7
    return b"Q\n".join(pdf[body:pdf.index(b"\nendstream", body)].split(b"Q\n")[:50])[:MAX_SEED]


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
