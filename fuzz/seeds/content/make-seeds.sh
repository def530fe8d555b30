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
