#!/usr/bin/env bash
# The text benchmark's files, made with outside tools:
#   sheet.pdf  LibreOffice Calc prints a spreadsheet of 200 rows by 8 columns (TrueType subsets of the
#              Liberation fonts) on one tall page
#   book.pdf   Ghostscript writes 200 pages of 60 lines of Times and Helvetica text (CFF programs)
# Usage: bench/make-text-pdfs.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
export FONTCONFIG_FILE="$here/../tests/fonts/fonts.conf"
python3 - "$out/sheet.fods" <<'PY'
import sys
rows = []
for r in range(200):
    cells = [f"Row {r + 1}", f"Item {r * 7 % 997:03d}", f"{r * 13.37:.2f}", "North" if r % 3 else "South",
             f"{(r * 31) % 1000} units", f"2024-{r % 12 + 1:02d}-{r % 28 + 1:02d}", f"Note {r % 17} ok", f"{r * r}"]
    rows.append("<table:table-row>" + "".join(
        f'<table:table-cell office:value-type="string"><text:p>{c}</text:p></table:table-cell>' for c in cells)
        + "</table:table-row>")
sys.stdout = open(sys.argv[1], "w")
print(f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:styles><style:style style:name="Default" style:family="table-cell">
 <style:text-properties fo:font-family="Liberation Sans" fo:font-size="8pt"/></style:style></office:styles>
<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm"
 fo:page-height="90cm" fo:margin-top="1cm" fo:margin-bottom="1cm" fo:margin-left="1cm" fo:margin-right="1cm"/>
 </style:page-layout></office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:spreadsheet><table:table table:name="Sheet1">{"".join(rows)}</table:table></office:spreadsheet></office:body>
</office:document>""")
PY
(cd "$out" && soffice --headless -env:UserInstallation="file://$out/profile" --convert-to pdf --outdir "$out" \
  "$out/sheet.fods" >/dev/null 2>&1)
python3 - "$out/book.ps" <<'PY'
import sys
words = "the quick brown fox jumps over the lazy dog while five boxing wizards jump quickly".split()
with open(sys.argv[1], "w") as ps:
    ps.write("%!PS\n/T /Times-Roman findfont 10 scalefont def /H /Helvetica-Bold findfont 12 scalefont def\n")
    for page in range(200):
        ps.write(f"H setfont 72 760 moveto (Chapter {page + 1}) show T setfont\n")
        for line in range(60):
            text = " ".join(words[(page + line + k) % len(words)] for k in range(14))
            ps.write(f"72 {740 - line * 11} moveto ({text}) show\n")
        ps.write("showpage\n")
PY
# The prepress settings embed the standard fonts too, so the book carries CFF programs.
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress -o "$out/book.pdf" "$out/book.ps"
