#!/usr/bin/env bash
# The inline-image seeds are the inline images of tests/fixtures/render-images/inline.pdf (raw, ASCIIHex,
# Flate with " EI " in its data, DCT with restart markers, RunLength, Indexed with a literal lookup), each
# from just after BI to the end of the content, taken out with qpdf; and a few hand-written ones.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pdf="$here/../../../tests/fixtures/render-images/inline.pdf"
ref=$(qpdf --show-pages "$pdf" | awk '/^page 1:/{p=1;next} p && /[0-9]+ 0 R/{print $1; exit}')
qpdf --show-object="$ref" --filtered-stream-data "$pdf" | python3 -c '
import sys
content = sys.stdin.buffer.read()
parts = content.split(b" BI ")[1:]
for i, part in enumerate(parts):
    with open(sys.argv[1] + "/inline-%02d" % i, "wb") as f:
        f.write(b" " + b" BI ".join(parts[i:i + 2]))
' "$here"
printf ' /W 2 /H 1 /BPC 8 /CS /CS1 ID  EI \n\x01\nEI Q BI /W 2 /H 1 /BPC 8 /CS /CS3 ID abcdef EI' > "$here/resources"
printf ' /W 3 /H 1 /BPC 8 /CS /CS4 ID abc EI BI /W 4 /H 4 /IM true /D [1 0] ID ab EI' > "$here/loops"
printf ' /W 4 /H 4 /CS /G /BPC 8 /F /A85 ID 9jqo^BlbD-BleB1DJ+*+F(f,q/0JhKF<GL>Cj@.4Gp$d7F!,L7@<6@)/0JDEF<G%%<+EV:2F!,O<DJ+*.@<*K0@<6L(Df-\~> EI' > "$here/ascii85"
printf ' /#57 2 /H 1 /C#53 /C#531 /BPC 8 /F /A#48x ID 010203040506> EI' > "$here/escaped-names"
printf ' /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x01EI Q \x01\x02\x03\x80\x80\nEI Q BI /W 4 /H 1 /BPC 8 /CS /G /F /CCF ID \x01EI \x80\x02EI 0 0 m' > "$here/ei-among-data"
# Ends that cost more than the image: Flate data that inflates to 16 MB for 16 samples, and ASCII85 images
# none of which has its end marker.
python3 -c '
import sys, zlib
sys.stdout.buffer.write(b" /W 4 /H 4 /BPC 8 /CS /G /F /Fl ID " + zlib.compress(bytes(1 << 24), 9) + b"\nEI Q 0 0 1 rg")
' > "$here/flate-bomb"
python3 -c '
import sys
sys.stdout.buffer.write(b" " + b"Q q BI ".join(b"/W 4 /H 1 /BPC 8 /CS /G /F /A85 ID 9jqo^ EI " for _ in range(400)))
' > "$here/ascii85-no-markers"
# The inline images of make_edges.py's and make_ends.py's pages, from just after their first BI to the end
# of the content: coded data holding "EI" or "BI", an EI that "%" follows straight, "BI/W" after a zero byte
# (the many small images of inline_compact_many and inline_ccitt_wide_rows cut to their first fifty).
/usr/bin/python3 "$here/../edge-contents.py" --after-bi "$here"
