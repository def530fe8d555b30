#!/usr/bin/python3
"""Generates the engine's built-in font data from Debian packages' published tables.

Run once with Debian's Python (it needs python3-fonttools, python3-pdfminer, fonts-urw-base35,
fonts-dejavu-core, libgs10-common and glibc's gconv modules):

    /usr/bin/python3 resources/make-font-resources.py

It writes, next to itself:
    FontTables.inc            Latin, Symbol and Expert sets, standard-font widths
    CodePageDifferences.inc   the /Differences text of each code page, checked against iconv
    BuiltInResources.inc      the zlib-compressed resources: glyph list (15902), fallback font (15903)

Nothing in the build or the tests runs this script; its output is committed. Each table is checked
against a second source where one exists, and the script stops when a check fails.
"""

import ctypes
import ctypes.util
import io
import os
import re
import sys
import zlib

from fontTools import agl
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.subset import Options, Subsetter
from fontTools.ttLib import TTFont, newTable
from pdfminer import fontmetrics, latin_enc

HERE = os.path.dirname(os.path.abspath(__file__))
URW = "/usr/share/fonts/type1/urw-base35/"
GS_INIT = "/usr/share/ghostscript/10.00.0/Resource/Init/"
DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# The standard fonts in the engine's index order, with the URW font that carries the same metrics.
STANDARD_FONTS = [
    ("Courier", "NimbusMonoPS-Regular"),
    ("Courier-Bold", "NimbusMonoPS-Bold"),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic"),
    ("Courier-Oblique", "NimbusMonoPS-Italic"),
    ("Helvetica", "NimbusSans-Regular"),
    ("Helvetica-Bold", "NimbusSans-Bold"),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic"),
    ("Helvetica-Oblique", "NimbusSans-Italic"),
    ("Times-Roman", "NimbusRoman-Regular"),
    ("Times-Bold", "NimbusRoman-Bold"),
    ("Times-Italic", "NimbusRoman-Italic"),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic"),
]

# The /Differences text of each code page as first listed by glyph name; the script checks each against
# the code page in glibc's iconv and corrects the entries that name another character than it has.
LISTED_DIFFERENCES = {
    437: "[ 128 /Ccedilla /udieresis /eacute /acircumflex /adieresis /agrave /aring /ccedilla /ecircumflex /edieresis /egrave /idieresis /icircumflex /igrave /Adieresis /Aring /Eacute /ae /AE /ocircumflex /odieresis /ograve /ucircumflex /ugrave /ydieresis /Odieresis /Udieresis /cent /sterling /yen /peseta /florin /aacute /iacute /oacute /uacute /ntilde /Ntilde /ordfeminine /ordmasculine /questiondown /logicalnotreversed /logicalnot /onehalf /onequarter /exclamdown /guillemotleft /guillemotright /ltshade /shade /dkshade /SF110000 /SF090000 /SF190000 /SF200000 /SF210000 /SF220000 /SF230000 /SF240000 /SF250000 /SF260000 /SF270000 /SF280000 /SF030000 /SF020000 /SF070000 /SF060000 /SF080000 /SF100000 /SF050000 /SF360000 /SF370000 /SF380000 /SF390000 /SF400000 /SF410000 /SF420000 /SF430000 /SF440000 /SF450000 /SF460000 /SF470000 /SF480000 /SF490000 /SF500000 /SF510000 /SF520000 /SF530000 /SF540000 /SF040000 /SF010000 /block /dnblock /lfblock /rtblock /upblock /alpha /germandbls /Gamma /pi /Sigma /sigma /mu /tau /Phi /Theta /Omegagreek /delta /infinity /phi /epsilon /intersection /equivalence /plusminus /greaterequal /lessequal /integraltop /integralbottom /divide /approxequal /degree /bulletoperator /middot /radical /nsuperior /twosuperior /blacksquare /nbspace ]",
    850: "[ 128 /Ccedilla /udieresis /eacute /acircumflex /adieresis /agrave /aring /ccedilla /ecircumflex /edieresis /egrave /idieresis /icircumflex /igrave /Adieresis /Aring /Eacute /ae /AE /ocircumflex /odieresis /ograve /ucircumflex /ugrave /ydieresis /Odieresis /Udieresis /oslash /sterling /Oslash /multiply /florin /aacute /iacute /oacute /uacute /ntilde /Ntilde /ordfeminine /ordmasculine /questiondown /registered /logicalnot /onehalf /onequarter /exclamdown /guillemotleft /guillemotright /ltshade /shade /dkshade /SF110000 /SF090000 /Aacute /Acircumflex /Agrave /copyright /SF230000 /SF240000 /SF250000 /SF260000 /cent /yen /SF030000 /SF020000 /SF070000 /SF060000 /SF080000 /SF100000 /SF050000 /atilde /Atilde /SF380000 /SF390000 /SF400000 /SF410000 /SF420000 /SF430000 /SF440000 /currency /eth /Eth /Ecircumflex /Edieresis /Egrave /dotlessi /Iacute /Icircumflex /Idieresis /SF040000 /SF010000 /block /dnblock /brokenbar /Igrave /upblock /Oacute /germandbls /Ocircumflex /Ograve /otilde /Otilde /mu /thorn /Thorn /Uacute /Ucircumflex /Ugrave /yacute /Yacute /macron /acute /sfthyphen /plusminus /dbllowline /threequarters /paragraph /section /divide /cedilla /degree /dieresis /middot /onesuperior /threesuperior /twosuperior /blacksquare /nbspace ]",
    852: "[ 128 /Ccedilla /udieresis /eacute /acircumflex /adieresis /uring /cacute /ccedilla /lslash /edieresis /Odblacute /odblacute /icircumflex /Zacute /Adieresis /Cacute /Eacute /Lacute /lacute /ocircumflex /odieresis /Lcaron /lcaron /Sacute /sacute /Odieresis /Udieresis /Tcaron /tcaron /Lslash /multiply /ccaron /aacute /iacute /oacute /uacute /Aogonek /aogonek /Zcaron /zcaron /Eogonek /eogonek 171 /zacute /Ccaron /scedilla /guillemotleft /guillemotright /ltshade /shade /dkshade /SF110000 /SF090000 /Aacute /Acircumflex /Ecaron /Scedilla /SF230000 /SF240000 /SF250000 /SF260000 /Zdot /zdot /SF030000 /SF020000 /SF070000 /SF060000 /SF080000 /SF100000 /SF050000 /Abreve /abreve /SF380000 /SF390000 /SF400000 /SF410000 /SF420000 /SF430000 /SF440000 /currency /dcroat /Dcroat /Dcaron /Edieresis /dcaron /Ncaron /Iacute /Icircumflex /ecaron /SF040000 /SF010000 /block /dnblock /Tcedilla /Uring /upblock /Oacute /germandbls /Ocircumflex /Nacute /nacute /ncaron /Scaron /scaron /Racute /Uacute /racute /Udblacute /yacute /Yacute /tcedilla /acute /sfthyphen /hungarumlaut /ogonek /caron /breve /section /divide /cedilla /degree /dieresis /dotaccent /udblacute /Rcaron /rcaron /blacksquare /nbspace ]",
    874: "[ 161 /kokaithai /khokhaithai /khokhuatthai /khokhwaithai /khokhonthai /khorakhangthai /ngonguthai /chochanthai /chochingthai /chochangthai /sosothai /chochoethai /yoyingthai /dochadathai /topatakthai /thothanthai /thonangmonthothai /thophuthaothai /nonenthai /dodekthai /totaothai /thothungthai /thothahanthai /thothongthai /nonuthai /bobaimaithai /poplathai /phophungthai /fofathai /phophanthai /fofanthai /phosamphaothai /momathai /yoyakthai /roruathai /ruthai /lolingthai /luthai /wowaenthai /sosalathai /sorusithai /sosuathai /hohipthai /lochulathai /oangthai /honokhukthai /paiyannoithai /saraathai /maihanakatthai /saraaathai /saraamthai /saraithai /saraiithai /sarauethai /saraueethai /sarauthai /sarauuthai /phinthuthai /bahtthai /saraethai /saraaethai /saraothai /saraaimaimuanthai /saraaimaimalaithai /lakkhangyaothai /maiyamokthai /maitaikhuthai /maiekthai /maithothai /maitrithai /maichattawathai /thanthakhatthai /nikhahitthai /yamakkanthai /fongmanthai /zerothai /onethai /twothai /threethai /fourthai /fivethai /sixthai /seventhai /eightthai /ninethai /angkhankhuthai /khomutthai ]",
    1250: "[128 /Euro /space /quotesinglbase /space /quotedblbase /ellipsis /dagger /daggerdbl /space /perthousand /Scaron /guilsinglleft /Sacute /Tcaron /Zcaron /Zacute /space /quoteleft /quoteright /quotedblleft /quotedblright /bullet /endash /emdash /space /trademark /scaron /guilsinglright /sacute /tcaron /zcaron /zacute /space /breve /breve /Lslash /currency /Aogonek /bar /section /dieresis /copyright /Scedilla /guillemotleft /logicalnot /hyphen /registered /Zdot /degree /plusminus /ogonek /lslash /acute /mu /paragraph /dotaccent /cedilla /aogonek /scedilla /guillemotright /Lcaron /hungarumlaut /lcaron /zdot /Racute /Aacute /Acircumflex /Abreve /Adieresis /Lacute /Cacute /Ccedilla /Ccaron /Eacute /Eogonek /Edieresis /Ecaron /Iacute /Icircumflex /Dcaron /Dcroat /Nacute /Ncaron /Oacute /Ocircumflex /Ohungarumlaut /Odieresis /multiply /Rcaron /Uring /Uacute /Uhungarumlaut /Udieresis /Yacute /Tcommaaccent /germandbls /racute /aacute /acircumflex /abreve /adieresis /lacute /cacute /ccedilla /ccaron /eacute /eogonek /edieresis /ecaron /iacute /icircumflex /dcaron /dcroat /nacute /ncaron /oacute /ocircumflex /ohungarumlaut /odieresis /divide /rcaron /uring /uacute /uhungarumlaut /udieresis /yacute /tcommaaccent /dotaccent]",
    1251: "[ 128 /afii10051 /afii10052 131 /afii10100 136 /Euro 138 /afii10058 140 /afii10059 /afii10061 /afii10060 /afii10145 /afii10099 149 /bullet 153 /trademark /afii10106 156 /afii10107 /afii10109 /afii10108 /afii10193 /space /afii10062 /afii10110 /afii10057 165 /afii10050 168 /afii10023 170 /afii10053 175 /afii10056 178 /afii10055 /afii10103 /afii10098 184 /afii10071 /afii61352 /afii10101 188 /afii10105 /afii10054 /afii10102 /afii10104 /afii10017 /afii10018 /afii10019 /afii10020 /afii10021 /afii10022 /afii10024 /afii10025 /afii10026 /afii10027 /afii10028 /afii10029 /afii10030 /afii10031 /afii10032 /afii10033 /afii10034 /afii10035 /afii10036 /afii10037 /afii10038 /afii10039 /afii10040 /afii10041 /afii10042 /afii10043 /afii10044 /afii10045 /afii10046 /afii10047 /afii10048 /afii10049 /afii10065 /afii10066 /afii10067 /afii10068 /afii10069 /afii10070 /afii10072 /afii10073 /afii10074 /afii10075 /afii10076 /afii10077 /afii10078 /afii10079 /afii10080 /afii10081 /afii10082 /afii10083 /afii10084 /afii10085 /afii10086 /afii10087 /afii10088 /afii10089 /afii10090 /afii10091 /afii10092 /afii10093 /afii10094 /afii10095 /afii10096 /afii10097 ]",
    1252: "[ 128 /Euro 142 /Zcaron 149 /bullet 153 /trademark 158 /zcaron 160 /space ]",
    1253: "[ 128 /Euro 149 /bullet 153 /trademark 160 /space /dieresistonos /Alphatonos 175 /afii00208 180 /tonos 184 /Epsilontonos /Etatonos /Iotatonos 188 /Omicrontonos 190 /Upsilontonos /Omegatonos /iotadieresistonos /Alpha /Beta /Gamma /Delta /Epsilon /Zeta /Eta /Theta /Iota /Kappa /Lambda /Mu /Nu /Xi /Omicron /Pi /Rho 211 /Sigma /Tau /Upsilon /Phi /Chi /Psi /Omega /Iotadieresis /Upsilondieresis /alphatonos /epsilontonos /etatonos /iotatonos /upsilondieresistonos /alpha /beta /gamma /delta /epsilon /zeta /eta /theta /iota /kappa /lambda /mu /nu /xi /omicron /pi /rho /sigma1 /sigma /tau /upsilon /phi /chi /psi /omega /iotadieresis /upsilondieresis /omicrontonos /upsilontonos /omegatonos ]",
    1254: "[ 128 /Euro 149 /bullet 153 /trademark 160 /space 208 /Gbreve 221 /Idotaccent /Scedilla 240 /gbreve 253 /dotlessi /scedilla ]",
    1255: "[ 128 /Euro 149 /bullet 153 /trademark 160 /space 164 /afii57636 170 /multiply 173 /sfthyphen 183 /middot 186 /divide 192 /afii57799 /afii57801 /afii57800 /afii57802 /afii57793 /afii57794 /afii57795 /afii57798 /afii57797 /afii57806 203 /afii57796 /afii57807 /afii57839 /afii57645 /afii57841 /afii57842 /afii57804 /afii57803 /afii57658 /afii57716 /afii57717 /afii57718 /gereshhebrew /gershayimhebrew 224 /afii57664 /afii57665 /afii57666 /afii57667 /afii57668 /afii57669 /afii57670 /afii57671 /afii57672 /afii57673 /afii57674 /afii57675 /afii57676 /afii57677 /afii57678 /afii57679 /afii57680 /afii57681 /afii57682 /afii57683 /afii57684 /afii57685 /afii57686 /afii57687 /afii57688 /afii57689 /afii57690 253 /afii299 /afii300 ]",
    1257: "[ 128 /Euro 141 /dieresis /caron /cedilla 149 /bullet 153 /trademark 157 /macron /ogonek 160 /space 168 /Oslash 170 /Rcommaaccent 175 /AE 184 /oslash 186 /rcommaaccent 191 /ae /Aogonek /Iogonek /Amacron /Cacute 198 /Eogonek /Emacron /Ccaron 202 /Zacute /Edotaccent /Gcommaaccent /Kcommaaccent /Imacron /Lcommaaccent /Scaron /Nacute /Ncommaaccent 212 /Omacron 216 /Uogonek /Lslash /Sacute /Umacron 221 /Zdotaccent /Zcaron 224 /aogonek /iogonek /amacron /cacute 230 /eogonek /emacron /ccaron 234 /zacute /edotaccent /gcommaaccent /kcommaaccent /imacron /lcommaaccent /scaron /nacute /ncommaaccent 244 /omacron 248 /uogonek /lslash /sacute /umacron 253 /zdotaccent /zcaron /dotaccent ]",
    1258: "[ 128 /Euro 149 /bullet 153 /trademark 160 /space 195 /Abreve 204 /gravecomb 208 /Dcroat 210 /hookabovecomb 213 /Ohorn 221 /Uhorn /tildecomb 227 /abreve 236 /acutecomb 240 /dcroat 242 /dotbelowcomb 245 /ohorn 253 /uhorn /dong ]",
}

# Figures the resources must show.
GLYPH_LIST_RECORDS = 4281
GLYPH_LIST_BYTES = 62992
FALLBACK_GLYPHS = 205


def fail(message):
    sys.exit("make-font-resources: " + message)


# ---- sources ----

def read_glyph_list():
    """AGL 2.0 records (name, first Unicode value) in the published order."""
    records = []
    for line in agl._aglText.splitlines():
        if line and not line.startswith("#"):
            name, values = line.split(";")
            records.append((name, int(values.split()[0], 16)))
    return records


def read_afm(name):
    """{glyph name: (code, width)} from a URW AFM file; code -1 for unencoded glyphs."""
    glyphs = {}
    with open(URW + name + ".afm", encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            fields = {}
            for part in line.split(";"):
                part = part.strip()
                if " " in part:
                    key, value = part.split(" ", 1)
                    fields[key] = value
            glyphs[fields["N"]] = (int(fields["C"]), int(round(float(fields["WX"]))))
    return glyphs


GS_ENCODING_FILES = {
    "StandardEncoding": "gs_std_e.ps",
    "ISOLatin1Encoding": "gs_il1_e.ps",
    "MacRomanEncoding": "gs_mro_e.ps",
    "WinAnsiEncoding": "gs_wan_e.ps",
    "MacExpertEncoding": "gs_mex_e.ps",
}


def read_ps_encoding(vector):
    """The 256 glyph names of an encoding vector in Ghostscript's encoding files. The files build some
    vectors from pieces of others ("ISOLatin1Encoding 0 39 getinterval aload pop"); those are followed."""
    with open(GS_INIT + GS_ENCODING_FILES[vector], encoding="latin-1") as f:
        text = f.read()
    body = text.split("/" + vector, 1)[1].split("packedarray", 1)[0]
    body = re.sub(r"%[^\n]*", "", body)
    names = []
    for match in re.finditer(r"/([^\s/\[\]]+)|(\w+Encoding)\s+(\d+)\s+(\d+)\s+getinterval", body):
        if match.group(1):
            names.append(match.group(1))
        else:
            other = read_ps_encoding(match.group(2))
            start, count = int(match.group(3)), int(match.group(4))
            names += other[start:start + count]
    if len(names) != 256:
        fail(f"{vector}: {len(names)} names")
    return names


class Iconv:
    """Single- and double-byte code-page decoding through glibc's iconv, as the engine's platform does."""

    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        pp = ctypes.POINTER(ctypes.c_char_p)
        ps = ctypes.POINTER(ctypes.c_size_t)
        libc.iconv.argtypes = [ctypes.c_void_p, pp, ps, pp, ps]
        libc.iconv.restype = ctypes.c_size_t
        libc.iconv_close.argtypes = [ctypes.c_void_p]
        self.libc = libc

    def decode(self, data, charset):
        libc = self.libc
        cd = libc.iconv_open(b"UTF-16BE", charset.encode())
        if cd is None or cd == ctypes.c_void_p(-1).value:
            fail("iconv cannot convert from " + charset)
        try:
            inbuf = ctypes.create_string_buffer(data, len(data))
            inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
            inleft = ctypes.c_size_t(len(data))
            outbuf = ctypes.create_string_buffer(64)
            outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
            outleft = ctypes.c_size_t(64)
            error = ctypes.c_size_t(-1).value
            if libc.iconv(cd, ctypes.byref(inptr), ctypes.byref(inleft), ctypes.byref(outptr),
                          ctypes.byref(outleft)) == error or inleft.value:
                return None
            # Code pages with combining marks hold a base letter back until the end of the input.
            if libc.iconv(cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft)) == error:
                return None
            text = outbuf.raw[:64 - outleft.value].decode("utf-16-be")
            return text if len(text) == 1 else None
        finally:
            libc.iconv_close(cd)


# ---- tables ----

def latin_set(unicode_of):
    """The 229 Latin glyphs: (name, Unicode, standard, Mac Roman, WinAnsi, PDFDoc) in byte order."""
    rows = []
    for name, std, mac, win, pdf in latin_enc.ENCODING:
        # The table's extra rows for the second codes of space (and nbspace) are not part of the set: the
        # engine gives WinAnsi 160 and 173 and Mac Roman 202 their names by rule.
        if name == "nbspace" or (name == "space" and std is None):
            continue
        rows.append((name, unicode_of[name], std, mac, win, pdf))
    if len(rows) != 229 or [r[0] for r in rows] != sorted(r[0] for r in rows):
        fail("Latin set")
    # Cross-check the encodings with Ghostscript's encoding vectors.
    for column, vector in enumerate(["StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding"], start=2):
        names = read_ps_encoding(vector)
        for row in rows:
            code = row[column]
            if code is not None and names[code] != row[0]:
                fail(f"{vector} {code}: {names[code]} against {row[0]}")
    return rows


def standard_widths(latin):
    """Width rows of the twelve Latin fonts over the 229 glyphs: Adobe's published metrics (the core 14
    AFM set that pdfminer carries); the Euro, which those files predate, from the metric-compatible URW
    fonts."""
    table = []
    for base, urw_name in STANDARD_FONTS:
        adobe = fontmetrics.FONT_METRICS[base][1]
        urw = read_afm(urw_name)
        row = []
        for name, uv, *_ in latin:
            width = adobe.get(chr(uv))
            if width is None:
                width = urw[name][1]
            elif urw.get(name, (0, width))[1] != width:
                print(f"note: {base} {name}: Adobe {width}, URW {urw[name][1]}; Adobe's kept")
            row.append(int(width))
        table.append(row)
    return table


def symbol_piece_key(name):
    """Sort key of the Symbol set: alphabetical, the pieces of a brace, bracket, parenthesis or integral
    right after their base glyph, from top to bottom."""
    m = re.fullmatch(r"((?:brace|bracket|paren)(?:left|right)|integral)(tp|mid|ex|bt)", name)
    if m:
        return (m.group(1).encode(), {"tp": 1, "mid": 2, "ex": 3, "bt": 4}[m.group(2)])
    return (name.encode(), 0)


def symbol_set(unicode_of):
    """The 189 Symbol glyphs: (name, code, Unicode, width)."""
    urw = read_afm("StandardSymbolsPS")
    adobe = fontmetrics.FONT_METRICS["Symbol"][1]
    rows = []
    for name, (code, width) in urw.items():
        # The Apple logo of the URW font is not part of the published set.
        if code < 0 or name == "apple":
            continue
        uv = unicode_of[name]
        if adobe.get(chr(uv), width) != width:
            fail(f"Symbol {name}: URW {width}, Adobe {adobe.get(chr(uv))}")
        rows.append((name, code, uv, width))
    rows.sort(key=lambda r: symbol_piece_key(r[0]))
    if len(rows) != 189:
        fail(f"Symbol set has {len(rows)} glyphs")
    return rows


def expert_set():
    """The Expert set: every glyph of MacExpertEncoding with its code, in byte order of the names."""
    names = read_ps_encoding("MacExpertEncoding")
    rows = sorted(((n, c) for c, n in enumerate(names) if n != ".notdef"), key=lambda r: r[0].encode())
    return rows


def zapf_dingbats_widths():
    """Widths of the codes 32..254 of ZapfDingbats (0 where the font has no glyph)."""
    urw = read_afm("D050000L")
    adobe = fontmetrics.FONT_METRICS["ZapfDingbats"][1]
    widths = [0] * 223
    for name, (code, width) in urw.items():
        if 32 <= code <= 254:
            widths[code - 32] = width
            # pdfminer keys this font's widths by the number in the glyph name (a1 -> U+0001).
            key = chr(int(name[1:])) if re.fullmatch(r"a\d+", name) else None
            if key is not None and adobe.get(key, width) != width:
                fail(f"ZapfDingbats {name}: URW {width}, Adobe {adobe.get(key)}")
    return widths


# ---- code pages ----

def parse_differences(text):
    entries, code = [], 0
    for token in re.findall(r"\d+|/[^\s/\[\]]+", text):
        if token[0] == "/":
            entries.append((code, token[1:]))
            code += 1
        else:
            code = int(token)
    return entries


def format_differences(entries):
    out, expected = ["["], None
    for code, name in entries:
        if code != expected:
            out.append(str(code))
        out.append("/" + name)
        expected = code + 1
    return " ".join(out) + " ]"


def check_code_pages(iconv, latin, unicode_of, records):
    """The listed /Differences of each code page, with every entry that names another character than
    the code page has replaced by the right name. The base encoding is WinAnsiEncoding as the engine
    builds it from the Latin set; a no-break space written as space and a soft hyphen written as hyphen
    count as the code page's own characters, as in the listed 1252 table."""
    win = [0] * 256
    for name, uv, _std, _mac, code, _pdf in latin:
        if code is not None:
            win[code] = uv
    first_name = {}
    for name, uv in records:
        first_name.setdefault(uv, name)
    latin_name = {uv: name for name, uv, *_ in latin}

    def same(code_page_uv, name_uv):
        return code_page_uv == name_uv or (code_page_uv, name_uv) in ((0xA0, 0x20), (0xAD, 0x2D))

    result, report = {}, []
    for cp, text in LISTED_DIFFERENCES.items():
        entries = parse_differences(text)
        listed_name = {}
        for _code, name in entries:
            listed_name.setdefault(unicode_of.get(name, 0), name)

        def name_for(uv):
            return listed_name.get(uv) or latin_name.get(uv) or first_name[uv]

        chars = {}
        for code in range(128, 256):
            ch = iconv.decode(bytes([code]), f"CP{cp}")
            chars[code] = ord(ch) if ch else None
        fixed = {}
        for code, name in entries:
            uv = chars.get(code)
            if uv is None:
                # An undefined code keeps only the listed blank; a character there would be one the
                # code page does not have.
                if name == "space" or code < 128:
                    fixed[code] = name
                else:
                    report.append(f"{cp}: code {code} is undefined; /{name} dropped")
            elif same(uv, unicode_of.get(name, 0)):
                fixed[code] = name
            else:
                fixed[code] = name_for(uv)
                report.append(f"{cp}: code {code} is U+{uv:04X}; /{name} became /{fixed[code]}")
        for code in range(128, 256):
            uv = chars[code]
            if code not in fixed and uv is not None and win[code] and not same(uv, win[code]):
                fixed[code] = name_for(uv)
                report.append(f"{cp}: code {code} is U+{uv:04X}, not the base encoding's; /{fixed[code]} added")
        new_entries = sorted(fixed.items())
        result[cp] = text if new_entries == entries else format_differences(new_entries)
    return result, report


# ---- built-in resources ----

def glyph_list_resource(records):
    """Resource 15902: 58 three-byte index entries for "A".."z", then the records grouped by first byte."""
    groups = {k: [] for k in range(65, 123)}
    for name, uv in records:
        first = ord(name[0])
        if not 65 <= first <= 122:
            fail("glyph name outside A..z: " + name)
        groups[first].append((name, uv))
    body, starts, offset = bytearray(), {}, 174
    for first in range(65, 123):
        starts[first] = offset
        for name, uv in groups[first]:
            record = bytes([len(name)]) + name.encode() + uv.to_bytes(2, "little")
            body += record
            offset += len(record)
    index = bytearray()
    for first in range(65, 123):
        # A character that starts no name points at the next one that does.
        later = [f for f in range(first, 123) if groups[f]]
        start = starts[later[0]] if later else offset
        index += (start + 1).to_bytes(3, "little")
    data = bytes(index + body)
    if len(records) != GLYPH_LIST_RECORDS or len(data) != GLYPH_LIST_BYTES:
        fail(f"glyph list: {len(records)} records, {len(data)} bytes")
    return data


def fallback_font():
    """Resource 15903: the ZapfDingbats repertoire cut out of DejaVu Sans, glyphs named as in
    ZapfDingbats (so that glyph names find them), with the Unicode values and a symbol map by code."""
    zapf = {name: code for name, (code, _w) in read_afm("D050000L").items() if name != ".notdef"}
    font = TTFont(DEJAVU_SANS)
    cmap = font.getBestCmap()
    wanted = {}
    for name, code in zapf.items():
        uv = 0x20 if name == "space" else ord(agl._zapfDingbatsToUnicode(name))
        wanted[name] = (code, uv, cmap[uv])
    keep = [".notdef", ".null", "nonmarkingreturn"] + sorted({g for _, _, g in wanted.values()})
    options = Options()
    options.glyph_names = True
    options.hinting = False
    options.notdef_outline = True
    options.layout_features = []
    options.name_IDs = ["*"]
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "MATH", "kern", "FFTM", "DSIG"]
    # Flatten composites first, so the glyph count is the repertoire and no component is kept besides.
    glyph_set = font.getGlyphSet()
    glyf = font["glyf"]
    for gname in keep:
        if glyf[gname].isComposite():
            pen = DecomposingRecordingPen(glyph_set)
            glyph_set[gname].draw(pen)
            tt = TTGlyphPen(None)
            pen.replay(tt)
            glyf[gname] = tt.glyph()
    subsetter = Subsetter(options)
    subsetter.populate(glyphs=keep)
    subsetter.subset(font)
    # Rename the glyphs to the ZapfDingbats names.
    renamed = {g: name for name, (_c, _u, g) in wanted.items()}
    order = [renamed.get(g, g) for g in font.getGlyphOrder()]
    if len(set(order)) != len(order):
        fail("two ZapfDingbats names share one DejaVu glyph")
    buf = io.BytesIO()
    font.save(buf)
    font = TTFont(io.BytesIO(buf.getvalue()))
    old_order = font.getGlyphOrder()
    mapping = dict(zip(old_order, order))
    hmtx = font["hmtx"].metrics
    glyphs = font["glyf"].glyphs
    font["hmtx"].metrics = {mapping[g]: v for g, v in hmtx.items()}
    font["glyf"].glyphs = {mapping[g]: v for g, v in glyphs.items()}
    font["glyf"].glyphOrder = order
    font.setGlyphOrder(order)
    font["post"].formatType = 2.0
    font["post"].extraNames = []
    font["post"].mapping = {}
    cmap_table = newTable("cmap")
    cmap_table.tableVersion = 0
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4
    unicode_sub = cmap_format_4(4)
    unicode_sub.platformID, unicode_sub.platEncID, unicode_sub.language = 3, 1, 0
    unicode_sub.cmap = {uv: name for name, (_c, uv, _g) in wanted.items()}
    symbol_sub = cmap_format_4(4)
    symbol_sub.platformID, symbol_sub.platEncID, symbol_sub.language = 3, 0, 0
    symbol_sub.cmap = {0xF000 + code: name for name, (code, _u, _g) in wanted.items()}
    cmap_table.tables = [symbol_sub, unicode_sub]
    font["cmap"] = cmap_table
    for record in font["name"].names:
        if record.nameID in (1, 3, 4, 6, 16, 17):
            text = {1: "VessaDingbats", 3: "VessaDingbats", 4: "VessaDingbats", 6: "VessaDingbats",
                    16: "VessaDingbats", 17: "Regular"}[record.nameID]
            record.string = text
    font["OS/2"].usFirstCharIndex = min(unicode_sub.cmap)
    font["OS/2"].usLastCharIndex = max(unicode_sub.cmap)
    buf = io.BytesIO()
    font.save(buf)
    data = buf.getvalue()
    check = TTFont(io.BytesIO(data))
    if len(check.getGlyphOrder()) != FALLBACK_GLYPHS or check["head"].unitsPerEm != 2048:
        extra = [g for g in check.getGlyphOrder() if not re.fullmatch(r"a\d+", g)]
        fail(f"fallback font: {len(check.getGlyphOrder())} glyphs, besides a1..: {extra}")
    if "CFF " in check or any(check["glyf"][g].isComposite() for g in check.getGlyphOrder()):
        fail("fallback font is not a plain TrueType font")
    return data


# ---- output ----

def c_string(name):
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def opt(code):
    return str(-1 if code is None else code)


def blob_literal(data, width=76):
    """Adjacent string literals holding data; octal escapes never swallow a following digit."""
    lines, line = [], ""
    for b in data:
        c = chr(b)
        if 32 <= b < 127 and c not in '\\"?':
            piece = c
        else:
            piece = "\\%03o" % b
        if len(line) + len(piece) > width:
            lines.append('"' + line + '"')
            line = ""
        line += piece
    lines.append('"' + line + '"')
    return "\n    ".join(lines)


HEADER = "// Generated by resources/make-font-resources.py from Debian's published font data. Do not edit.\n"


def write(name, text):
    with open(os.path.join(HERE, name), "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("wrote", name, len(text), "bytes")


def main():
    records = read_glyph_list()
    unicode_of = {}
    for name, uv in records:
        unicode_of.setdefault(name, uv)
    iconv = Iconv()

    latin = latin_set(unicode_of)
    widths = standard_widths(latin)
    symbol = symbol_set(unicode_of)
    expert = expert_set()
    zapf = zapf_dingbats_widths()

    out = [HEADER, "// Included by pdf/core/DravikFontConst.cpp only.\n\n"]
    out.append(f"// The Latin set: name, Unicode, StandardEncoding, MacRomanEncoding, WinAnsiEncoding, "
               f"PDFDocEncoding (-1: no code).\nconstexpr TLatinGlyph kLatinGlyphs[{len(latin)}] = {{\n")
    for name, uv, std, mac, win, pdf in latin:
        out.append(f"    {{{c_string(name)}, 0x{uv:04X}, {opt(std)}, {opt(mac)}, {opt(win)}, {opt(pdf)}}},\n")
    out.append("};\n\n")
    out.append("// Widths of the Latin glyphs in the twelve Latin standard fonts, in index order.\n")
    out.append(f"constexpr int16_t kLatinWidths[12][{len(latin)}] = {{\n")
    for (base, _), row in zip(STANDARD_FONTS, widths):
        out.append(f"    // {base}\n    {{")
        for i, w in enumerate(row):
            out.append(("\n     " if i % 20 == 0 else " ") + str(w) + ",")
        out.append("},\n")
    out.append("};\n\n")
    out.append(f"// The Symbol set: name, code, Unicode, width.\nconstexpr TSymbolGlyph kSymbolGlyphs[{len(symbol)}] = {{\n")
    for name, code, uv, w in symbol:
        out.append(f"    {{{c_string(name)}, {code}, 0x{uv:04X}, {w}}},\n")
    out.append("};\n\n")
    out.append(f"// The Expert set: name, MacExpertEncoding code.\nconstexpr TExpertGlyph kExpertGlyphs[{len(expert)}] = {{\n")
    for name, code in expert:
        out.append(f"    {{{c_string(name)}, {code}}},\n")
    out.append("};\n\n")
    out.append("// Widths of ZapfDingbats by code, 32 to 254 (0: no glyph).\nconstexpr int16_t kZapfDingbatsWidths[223] = {")
    for i, w in enumerate(zapf):
        out.append(("\n    " if i % 20 == 0 else " ") + str(w) + ",")
    out.append("\n};\n")
    write("FontTables.inc", "".join(out))

    differences, report = check_code_pages(iconv, latin, unicode_of, records)
    for line in report:
        print("code page fix:", line)
    out = [HEADER, "// Included by pdf/core/DravikFont.cpp only. Checked against glibc's iconv; see the script for\n"
           "// the entries corrected from the listed texts.\n\n"]
    out.append(f"constexpr TCodePageDifferences kCodePageDifferences[{len(differences)}] = {{\n")
    for cp, text in differences.items():
        out.append(f"    {{{cp}, {c_string(text)}}},\n")
    out.append("};\n")
    write("CodePageDifferences.inc", "".join(out))

    resources = [
        (15902, "the glyph list", glyph_list_resource(records)),
        (15903, "the fallback TrueType font", fallback_font()),
    ]
    out = [HEADER, "// Included by pdf/core/DravikFontConst.cpp only: each resource zlib-compressed, with its\n"
           "// inflated size.\n\n"]
    for rid, what, data in resources:
        packed = zlib.compress(data, 9)
        print(f"resource {rid} ({what}): {len(data)} bytes, {len(packed)} compressed")
        out.append(f"// {what}\nconstexpr size_t kResource{rid}Size = {len(data)};\n")
        out.append(f"constexpr std::string_view kResource{rid}{{\n    {blob_literal(packed)},\n    {len(packed)}}};\n\n")
    write("BuiltInResources.inc", "".join(out))


if __name__ == "__main__":
    main()
