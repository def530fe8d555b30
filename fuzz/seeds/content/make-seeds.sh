#!/usr/bin/env bash
# The content seeds are the first page's content streams of the render fixtures, taken out with qpdf, and
# a few hand-written streams that name the fuzz target's resources.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../../../tests/fixtures/render"
for pdf in "$fixtures"/*.pdf; do
  name=$(basename "$pdf" .pdf)
  for ref in $(qpdf --show-pages "$pdf" | awk '/^page 1:/{p=1;next} /^page/{p=0} p && /[0-9]+ 0 R/{print $1}'); do
    qpdf --show-object="$ref" --filtered-stream-data "$pdf" > "$here/$name-$ref.txt"
  done
done
printf '/Sep cs 0.5 scn /DN CS 0.2 0.7 SCN /G0 gs 10 10 20 20 re B /Lab cs 50 20 -20 sc 0 0 5 5 re f' > "$here/spaces.txt"
printf 'q 0 0 30 30 re W n /Ax sh Q /Rad sh /Mesh sh /Pattern cs /T scn 0 0 60 40 re f /S scn 5 5 m 30 30 l 40 5 l h f* /Big scn 0 0 10 10 re f' > "$here/patterns.txt"
printf '/F Do /Self Do /Im Do /OC /Off BDC 1 0 0 rg 0 0 9 9 re f EMC /OC /M BDC BI /W 2 /H 1 /CS /RGB /BPC 8 ID abcdef EI EMC' > "$here/objects.txt"
printf '[3 1] 0 d 1 J 0 w 2 0 0 2 0 0 cm 5 5 m 5 5 l S q 1 0 0 1 9 9 cm (a(b)c) Tj [(A) -500 (B)] TJ Q Q Q 0 0 m 1e 2 c' > "$here/operators.txt"
printf '/M4 sh q 10 10 30 20 re W n /M5 sh Q /M6 sh /M7 sh /Fn sh /Pattern cs /MP scn 0 0 60 40 re f /MP SCN 2 w 5 5 m 50 30 l S' > "$here/meshes.txt"
printf '/CG cs 0.4 sc 0 0 9 9 re f /CR CS 0.2 0.5 0.9 SC 2 2 m 30 30 l S /IdxLab cs 1 sc 10 10 5 5 re f /PatCMYK cs 0 1 1 0 /U scn 0 0 60 40 re f' > "$here/ciespaces.txt"
printf '0 0 1 rg\n10 10 80 80 re%% comment\nf\n%% 1 0 0 rg\n[(A)%% c\n(B)] TJ BI /W 2 /H 1 /BPC 8 /CS /G %% c\nID \x01\x02EI Q 110 10 80 80 re f\n' > "$here/comments.txt"
# Seeds with resources of their own before a line "%%": damaged colour spaces, fonts, forms, images and
# patterns, and objects (numbered from 200) they refer to.
cat > "$here/res-colourspaces.txt" <<'EOF'
<< /ColorSpace << /U [/Foo] /D [/ICCBased 99 0 R] /PL [/Pattern /PL] /PB [/Pattern [/Foo]] /S [/Separation /X /DeviceCMYK 200 0 R] /N [/DeviceN [/A /B] /DeviceRGB 99 0 R] /I [/Indexed /I 1 <00>] >> /Pattern << /C 201 0 R >> >>
<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>
<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 4 4] /XStep 5 /YStep 5 >> stream
0 0 2 2 re f
endstream
%%
/U cs 1 0 0 sc 0 0 9 9 re f /D CS 1 0 0 SC 2 w 12 2 9 9 re S /PL cs 1 0 0 /C scn 0 12 20 20 re f
/PB cs 0 1 0 /C scn 22 12 20 20 re f /S cs 0.5 sc 44 0 9 9 re f /N cs 1 1 sc 44 12 9 9 re f /I cs 0 sc 50 30 5 5 re f
EOF
cat > "$here/res-fonts.txt" <<'EOF'
<< /Font << /T3 200 0 R /H << /Subtype /Type1 /BaseFont /Helvetica >> /Z << /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [99 0 R] >> /D 99 0 R >> /ExtGState << /GF << /Font [200 0 R 6] >> >> >>
<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /a 201 0 R /b 99 0 R >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [100 100] /Resources << /ColorSpace << /U [/Foo] >> /Font << /T3 200 0 R >> >> >>
<< >> stream
100 0 d0 /U cs 1 0 0 sc 0 0 80 80 re f BT /T3 50 Tf (a) Tj ET
endstream
%%
BT /T3 10 Tf 5 5 Td (aab) Tj /H 8 Tf (Hi) Tj /Z 8 Tf <0001> Tj /D 8 Tf (x) Tj ET /GF gs BT 5 20 Td (ab) Tj ET
EOF
cat > "$here/res-objects.txt" <<'EOF'
<< /XObject << /F 200 0 R /I 201 0 R /J 202 0 R /X 99 0 R >> /Pattern << /P 203 0 R /Q 99 0 R /R << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace [/Foo] /Coords [0 0 9 9] /Function 99 0 R >> >> >> /Shading << /Sh << /ShadingType 3 /ColorSpace 99 0 R /Coords [0 0 0 9 9 9] /Function 202 0 R >> >> >>
<< /Subtype /Form /BBox [0 0 20 20] /Resources << /ColorSpace << /U [/Foo] >> /XObject << /F 200 0 R >> >> >> stream
/U cs 0 1 0 sc 0 0 20 20 re f /F Do
endstream
<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed [/Foo] 1 <0000>] /SMask 99 0 R >> stream
abcd
endstream
<< /Subtype /Image /Width 2 /Height 2 /ImageMask true /Decode 99 0 R >> stream
ab
endstream
<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 6 6] /XStep 8 /YStep 8 /Resources << /Pattern << /P 203 0 R >> /XObject << /I 201 0 R >> >> >> stream
/Pattern cs /P scn 0 0 6 6 re f q 6 0 0 6 0 0 cm /I Do Q
endstream
%%
/F Do q 20 0 0 20 25 5 cm /I Do /Pattern cs /Q scn /J Do Q /X Do /Pattern cs /P scn 0 25 20 15 re f /R scn 25 25 20 15 re f /Sh sh
EOF
printf '/Se#70 cs 0.5 scn /#41x sh /Pattern cs /#54 scn 0 0 9 9 re f /F#20 Do /U#G1 cs 0 0 0 1 sc 0 0 0 h 1 0 0 sc 0 0 5 5 re f /Pattern CS /None SCN 0 0 m 9 9 l S' > "$here/names-and-counts.txt"
cat > "$here/res-state.txt" <<'EOF'
<< /ExtGState << /D << /LW 4 /D [[6 2] -3] /BM /Screen >> /Z << /D [[0 0] 0] /BM [/Foo /Luminosity] >> /F << /Font [<< /Subtype /Type1 /BaseFont /Courier >> 9] >> >> /Shading << /J << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 60 0] /Extend [true true] /Function << /FunctionType 3 /Domain [0 1] /Bounds [0 0.3 1] /Encode [0 1 1 0 0 1 0 1] /Functions [200 0 R 200 0 R << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 1 0] /Functions [200 0 R 200 0 R] >> 200 0 R] >> >> >> /Pattern << /N 201 0 R >> >>
<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 2 >>
<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep -5 /YStep -6 >> stream
1 0 0 rg 0 0 2 2 re f
endstream
%%
/J sh /D gs 0 0 1 rg 5 5 30 20 re f q 3 0 1 0.5 0 0 cm 5 5 m 15 30 l S Q /Z gs 2 2 m 50 30 l S /F gs BT 5 5 Td (ab) Tj ET /Pattern cs /N scn 0 0 60 40 re f
EOF
# The content streams of make_edges.py's and make_ends.py's inline-image pages (the many small images of
# inline_compact_many and inline_ccitt_wide_rows cut to their first fifty).
/usr/bin/python3 "$here/../edge-contents.py" "$here"
