#!/usr/bin/env bash
# The whole-document seeds are small fixtures of the render, text, image and fault suites, rewritten by
# qpdf with their streams decoded (image codecs aside) and no object streams, so that mutations reach the
# names, numbers and operators in them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../../../tests/fixtures"
for f in render/annotations render/boxes render/cairo render/clips render/colours render/colourspaces \
         render/dashes render/forms render/ocg render/paths render/patterns render/shadings render/state \
         render/strokes render/thin render-shadings/cie render-shadings/meshes render-text/standard14 \
         render-text/substitutes render-text/type3 render-images/indexed render-images/inline \
         render-images/masks render-images/raw-grey render-images/cie render-images/ccitt-tiff2pdf \
         render-images/jpx-codestream cases/colourspace_unknown cases/colourspace_dangling \
         cases/colourspace_pattern_bad cases/builtin_encoding_type1 cases/cff_cid_fd_matrix \
         cases/cid_widths_indirect cases/embedded_cmap cases/imagemask_pattern cases/tiling_type_2_3 \
         cases/truetype_lsb cases/type1_font_matrix cases/inline_ei_after_data cases/zapfdingbats \
         cases/unicode_platform_cmap icc/raw-cmyk render-icc/jpeg-app2 catalog/ocg-base-off \
         render-damaged/colourspace_pattern_loop render-damaged/pattern_missing cases/colourspace_dangling_cmyk \
         cases/imagemask_pattern_missing cases/inline_ei_in_binary cases/type3_inline_masks \
         cases/tiling_page_cells cases/font_resource_name_escape cases/type0_tounicode_one_byte_codespace \
         cases/type0_word_spacing_one_byte_code; do
  # qpdf warns about (and repairs) the damaged ones; its exit code 3 says so.
  qpdf --qdf --object-streams=disable --decode-level=generalized --no-original-object-ids \
    "$fixtures/$f.pdf" "$here/$(echo "$f" | tr / -).pdf" || [ $? -eq 3 ]
done
# Files whose structure is the point (page trees, boxes, remark lines in the table) go in as they are:
# qpdf would write them anew in the usual form.
for f in cases/page_tree_without_types cases/page_without_type cases/direct_page_in_kids \
         cases/catalog_pages_is_the_page cases/empty_mediabox cases/xref_comment_line; do
  cp "$fixtures/$f.pdf" "$here/$(echo "$f" | tr / -).pdf"
done
