#!/usr/bin/env bash
# A 200-page document printed by LibreOffice (Calc, as the program prints workbooks): 50 rows of text and
# numbers a page in Liberation fonts (TrueType subsets), a page break before every 50th row, for
# whole-document rendering in one process.
# Usage: bench/make-libreoffice-book.sh OUTPUT_FOLDER   (writes OUTPUT_FOLDER/lobook.pdf)
set -euo pipefail
out=$(cd "$1" && pwd)
python3 - "$out/lobook.fods" <<'PY'
import sys
words = ("the quick brown fox jumps over the lazy dog while five boxing wizards jump quickly and sphinx "
         "of black quartz judge my vow as pack my box with five dozen liquor jugs").split()
rows = []
for r in range(200 * 50):
    style = "Break" if r and r % 50 == 0 else "Plain"
    text = " ".join(words[(r * 3 + k) % len(words)] for k in range(6))
    cells = [f"Row {r + 1}", text, f"{r * 13.37:.2f}", "North" if r % 3 else "South", f"{(r * 31) % 1000} units"]
    rows.append(f'<table:table-row table:style-name="{style}">' + "".join(
        f'<table:table-cell office:value-type="string"><text:p>{c}</text:p></table:table-cell>' for c in cells)
        + "</table:table-row>")
sys.stdout = open(sys.argv[1], "w")
print(f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:styles><style:style style:name="Default" style:family="table-cell">
 <style:text-properties fo:font-family="Liberation Sans" fo:font-size="9pt"/></style:style></office:styles>
<office:automatic-styles>
 <style:style style:name="Plain" style:family="table-row"><style:table-row-properties style:row-height="0.5cm"/></style:style>
 <style:style style:name="Break" style:family="table-row"><style:table-row-properties style:row-height="0.5cm" fo:break-before="page"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm"
 fo:page-height="29.7cm" fo:margin-top="1cm" fo:margin-bottom="1cm" fo:margin-left="1cm" fo:margin-right="1cm"/>
 </style:page-layout></office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:spreadsheet><table:table table:name="Sheet1">{"".join(rows)}</table:table></office:spreadsheet></office:body>
</office:document>""")
PY
(cd "$out" && soffice --headless -env:UserInstallation="file://$out/profile" --convert-to pdf --outdir "$out" \
  "$out/lobook.fods" >/dev/null 2>&1)
rm -rf "$out/profile" "$out/lobook.fods"
