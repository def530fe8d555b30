#!/usr/bin/env bash
# The image decoder seeds are image XObjects of the image render fixtures (one of each kind: raw samples
# at several depths and spaces, Indexed, masks, DCT, JPEG 2000, CCITT fax), taken out with qpdf: the
# dictionary's entries, "stream", then the stream's raw data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../../../tests/fixtures/render-images"
seed() {  # FILE OBJECT NAME
  local pdf="$fixtures/$1"
  qpdf --show-object="$2" "$pdf" | sed -e '/^Object is stream/d' | sed -e '1s/^ *<< *//' -e '$s/ *>> *$//' -e 's#/Length [0-9]*##' \
    -e 's#/Type /XObject##' -e 's#/Subtype /Image##' | tr '\n' ' ' > "$here/$3"
  printf '\nstream\n' >> "$here/$3"
  qpdf --show-object="$2" --raw-stream-data "$pdf" >> "$here/$3"
}
seed raw-grey.pdf 10 grey-1bit
seed raw-grey.pdf 14 grey-16bit
seed raw-colour.pdf 12 rgb-4bit
seed raw-colour.pdf 15 cmyk
seed raw-colour.pdf 21 devicen
seed indexed.pdf 10 indexed
seed jpeg.pdf 17 dct-odd
seed jpx.pdf 13 jpx-grey
seed jpeg.pdf 15 dct-cmyk
seed ccitt.pdf 10 ccitt-1
seed ccitt.pdf 16 ccitt-2
# Codec pictures read as the dictionary's raw samples: a CMYK JPEG under DeviceGray, an RGB JPEG of 4 bits
# per component, an RGBA JPEG 2000 picture under DeviceGray.
seed image-dictionaries.pdf 52 dct-cmyk-as-grey
seed image-dictionaries.pdf 54 dct-4bit
seed image-dictionaries.pdf 58 jpx-rgba-as-grey
# Hand-written: masks by reference to the fuzz target's objects, a colour key, a Decode array.
printf '/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 3 0 R\nstream\n%s' 'abcdefghijklmnopqr' > "$here/smask"
printf '/Width 3 /Height 2 /ColorSpace 6 0 R /BitsPerComponent 8 /Mask 4 0 R\nstream\n%s' 'abcdef' > "$here/mask-indexed"
printf '/Width 3 /Height 2 /ColorSpace 7 0 R /BitsPerComponent 8 /Mask [0 100] /Decode [1 0]\nstream\n%s' 'abcdef' > "$here/key-separation"
printf '/Width 8 /Height 2 /ColorSpace [/ICCBased 5 0 R] /BitsPerComponent 8 /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 8 0 R >>\nstream\n%s' 'abcdef' > "$here/jbig2"
# Inline abbreviations in the dictionary, and data that ends before the last row of a soft-masked image.
printf '/W 3 /H 2 /CS /RGB /BPC 8 /F [/AHx] /D [1 0 1 0 1 0 0 1]\nstream\n%s' '616263646566676869707172>' > "$here/abbreviations"
printf '/Width 3 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 3 0 R\nstream\n%s' 'abcdefg' > "$here/short-smask"
