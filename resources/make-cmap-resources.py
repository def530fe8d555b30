#!/usr/bin/python3
"""Generates the engine's predefined CMaps and CID-to-Unicode tables from poppler-data's copies of
Adobe's published CMap files.

Run once with Debian's Python (it needs poppler-data, python3-fonttools and fonts-urw-base35):

    /usr/bin/python3 resources/make-cmap-resources.py

It writes PredefinedCMaps.inc next to itself: every predefined CMap of the PDF standard (Chinese
Simplified and Traditional, Japanese, Korean, horizontal and vertical) and the CID-to-Unicode table of
each of their four character collections, each zlib-compressed; and the character of each code of
ZapfDingbats' built-in encoding (the URW font's metrics give each code's glyph name, the Adobe Glyph List
for ITC Zapf Dingbats its character). Nothing in the build or the tests runs
this script; its output is committed. The script stops when a table does not read back as written.

Formats (all numbers are unsigned LEB128 varints unless said otherwise; "signed" ones are zigzag coded):

CMap resource:
    byte        writing mode (0 horizontal, 1 vertical)
    varint      index + 1 of the CMap it is based on in the name table (0: none); its mappings come
                first and this one's replace them code by code
    varint      codespace range count, then per range: byte length L (1..4), L low bytes, L high bytes
    byte        1 when codes are Unicode values (the Uni... CMaps): runs of codes may then take the CID
                the collection's CID-to-Unicode table gives their character (the lowest CID whose text is
                that one character); 0 otherwise
    per code length 1..4:
        only with the Unicode flag:
        varint  run count, then per run of codes that take their character's CID (ascending, apart):
                varint gap (first code - end of the previous such run, its last code + 1, 0 at the
                start), varint count - 1
        varint  range count, then per range of codes with CIDs of their own (ascending, apart, applied
                after the runs above): varint gap (first code - end of the previous range of this
                length, that end being its last code + 1, 0 at the start), varint count - 1, signed CID
                - end CID of the previous range (its last CID + 1, 0 at the start)
    A code of 1 or 2 bytes is its character; one of 4 bytes is a UTF-16 surrogate pair.

CID-to-Unicode resource:
    varint      run count, then per run (ascending CIDs, apart):
                varint gap (first CID - end of the previous run), varint count - 1, varint length n of
                the text in code points (a run of more than one CID has n = 1), signed first code point
                - end of the previous run's first code point sequence (its last value + 1), then the
                other n - 1 code points as varints. The CIDs of a run map to consecutive code points.
"""

import os
import re
import sys
import zlib

from fontTools import agl

HERE = os.path.dirname(os.path.abspath(__file__))
CMAPS = "/usr/share/poppler/cMap/"
DINGBATS_AFM = "/usr/share/fonts/type1/urw-base35/D050000L.afm"

# The predefined CMaps of the PDF standard, by character collection (ISO 32000-1, table 118), and the
# CID-to-Unicode map of each collection.
COLLECTIONS = {
    "Adobe-GB1": ["GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBKp-EUC-H",
                  "GBKp-EUC-V", "GBK2K-H", "GBK2K-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H",
                  "UniGB-UTF16-V"],
    "Adobe-CNS1": ["B5pc-H", "B5pc-V", "HKscs-B5-H", "HKscs-B5-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H",
                   "ETenms-B5-V", "CNS-EUC-H", "CNS-EUC-V", "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H",
                   "UniCNS-UTF16-V"],
    "Adobe-Japan1": ["83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H",
                     "Add-RKSJ-H", "Add-RKSJ-V", "EUC-H", "EUC-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "H", "V",
                     "UniJIS-UCS2-H", "UniJIS-UCS2-V", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UTF16-H",
                     "UniJIS-UTF16-V"],
    "Adobe-Korea1": ["KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-V", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V",
                     "KSCpc-EUC-H", "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V"],
}
COLLECTION_ORDER = ["Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Korea1"]
FIRST_CMAP_ID = 11201
FIRST_UNICODE_ID = 11301


def fail(message):
    sys.exit("make-cmap-resources: " + message)


def hex_bytes(text):
    return bytes.fromhex(text)


def read_cmap(name, collection):
    """(writing mode, parent name or None, codespaces [(L, low, high)], {(L, code): CID} in file order)."""
    with open(os.path.join(CMAPS, collection, name), encoding="latin-1") as f:
        text = f.read()
    wmode = int(re.search(r"/WMode\s+(\d+)\s+def", text).group(1)) if "/WMode" in text else 0
    parent = re.search(r"/([^\s/]+)\s+usecmap", text)
    codespaces = []
    for block in re.findall(r"begincodespacerange(.*?)endcodespacerange", text, re.S):
        for lo, hi in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>", block):
            codespaces.append((len(lo) // 2, hex_bytes(lo), hex_bytes(hi)))
    mapping = {}
    # Ranges and single codes in the order they stand, later ones replacing earlier ones.
    for kind, block in re.findall(r"begincid(range|char)(.*?)endcid(?:range|char)", text, re.S):
        if kind == "range":
            for lo, hi, cid in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*(\d+)", block):
                length, first, last = len(lo) // 2, int(lo, 16), int(hi, 16)
                for code in range(first, last + 1):
                    mapping[(length, code)] = int(cid) + code - first
        else:
            for code, cid in re.findall(r"<([0-9a-fA-F]+)>\s*(\d+)", block):
                mapping[(len(code) // 2, int(code, 16))] = int(cid)
    return wmode, parent.group(1) if parent else None, codespaces, mapping


def resolved(name, collection, cache):
    """The full mapping of a CMap with its usecmap parent's applied first."""
    if name not in cache:
        wmode, parent, codespaces, own = read_cmap(name, collection)
        mapping = dict(resolved(parent, collection, cache)[2]) if parent else {}
        if parent and not codespaces:
            codespaces = resolved(parent, collection, cache)[1]
        mapping.update(own)
        cache[name] = (wmode, codespaces, mapping)
    return cache[name]


def varint(value):
    if value < 0:
        fail("negative varint")
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def signed(value):
    return varint(value * 2 if value >= 0 else -value * 2 - 1)


def runs(pairs, step=1):
    """Sorted (code, value) pairs as runs (first code, count, first value) of consecutive codes whose
    values go up by step."""
    out = []
    for code, value in pairs:
        if out and out[-1][0] + out[-1][1] == code and out[-1][2] + step * out[-1][1] == value:
            out[-1][1] += 1
        else:
            out.append([code, 1, value])
    return out


def code_character(length, code):
    """The character a code of a Unicode CMap stands for; None when it stands for none."""
    if length in (1, 2):
        return None if 0xD800 <= code <= 0xDFFF else code
    if length == 4:
        high, low = code >> 16, code & 0xFFFF
        if 0xD800 <= high <= 0xDBFF and 0xDC00 <= low <= 0xDFFF:
            return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)
    return None


def character_cids(cid_to_unicode):
    """{character: the lowest CID whose text is that one character}."""
    inverse = {}
    for cid in sorted(cid_to_unicode):
        text = cid_to_unicode[cid]
        if len(text) == 1:
            inverse.setdefault(text[0], cid)
    return inverse


def cmap_resource(wmode, parent_index, codespaces, mapping, inverse):
    """inverse: {character: CID} for a Unicode CMap, None for any other."""
    out = bytearray([wmode]) + varint(parent_index)
    out += varint(len(codespaces))
    for length, low, high in codespaces:
        out += bytes([length]) + low + high
    out.append(1 if inverse is not None else 0)
    for length in (1, 2, 3, 4):
        pairs = sorted((code, cid) for (n, code), cid in mapping.items() if n == length)
        own = pairs
        if inverse is not None:
            by_character = [code for code, cid in pairs if inverse.get(code_character(length, code)) == cid]
            taken = set(by_character)
            own = [(code, cid) for code, cid in pairs if code not in taken]
            character_runs = runs(((code, 0) for code in by_character), step=0)
            out += varint(len(character_runs))
            end_code = 0
            for first, count, _ in character_runs:
                out += varint(first - end_code) + varint(count - 1)
                end_code = first + count
        ranges = runs(own)
        out += varint(len(ranges))
        end_code = end_cid = 0
        for first, count, cid in ranges:
            out += varint(first - end_code) + varint(count - 1) + signed(cid - end_cid)
            end_code, end_cid = first + count, cid + count
    return bytes(out)


def read_cid_to_unicode(collection):
    """{CID: [code points]} from the collection's UCS2 CMap (UTF-16 destinations)."""
    with open(os.path.join(CMAPS, collection, collection + "-UCS2"), encoding="latin-1") as f:
        text = f.read()

    def code_points(units_hex):
        units = [int(units_hex[i:i + 4], 16) for i in range(0, len(units_hex) - len(units_hex) % 4, 4)]
        return [ord(c) for c in b"".join(u.to_bytes(2, "big") for u in units).decode("utf-16-be")]

    mapping = {}
    for kind, block in re.findall(r"beginbf(range|char)(.*?)endbf(?:range|char)", text, re.S):
        if kind == "char":
            for cid, dst in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>", block):
                mapping[int(cid, 16)] = code_points(dst)
        else:
            for lo, hi, dst in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>", block):
                start = code_points(dst)
                for cid in range(int(lo, 16), int(hi, 16) + 1):
                    mapping[cid] = start[:-1] + [start[-1] + cid - int(lo, 16)]
    return mapping


def unicode_resource(mapping):
    items = sorted(mapping.items())
    entries = []  # [first CID, count, [code points]]
    for cid, text in items:
        last = entries[-1] if entries else None
        if (last and len(text) == 1 and len(last[2]) == 1 and last[0] + last[1] == cid and
                last[2][0] + last[1] == text[0]):
            last[1] += 1
        else:
            entries.append([cid, 1, list(text)])
    out = bytearray(varint(len(entries)))
    end_cid = end_value = 0
    for first, count, text in entries:
        out += varint(first - end_cid) + varint(count - 1) + varint(len(text)) + signed(text[0] - end_value)
        for value in text[1:]:
            out += varint(value)
        end_cid, end_value = first + count, text[0] + count
    return bytes(out)


def dingbats_characters():
    """The character of each code 32..254 of ZapfDingbats' built-in encoding (0 where it has no glyph)."""
    table = [0] * 223
    with open(DINGBATS_AFM, encoding="latin-1") as f:
        for line in f:
            m = re.match(r"C (\d+) ;.*; N (\S+) ;", line)
            if not m or not 32 <= int(m.group(1)) <= 254:
                continue
            name = m.group(2)
            char = " " if name == "space" else agl._zapfDingbatsToUnicode(name)
            if char is None:
                fail("no character for ZapfDingbats " + name)
            table[int(m.group(1)) - 32] = ord(char)
    if sum(1 for c in table if c) != 202:
        fail("ZapfDingbats has %d encoded glyphs" % sum(1 for c in table if c))
    return table


# ---- read-back checks ----

class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def byte(self):
        self.pos += 1
        return self.data[self.pos - 1]

    def varint(self):
        value = shift = 0
        while True:
            b = self.byte()
            value |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                return value

    def signed(self):
        v = self.varint()
        return v >> 1 if not v & 1 else -((v + 1) >> 1)


def decode_cmap(data, inverse):
    r = Reader(data)
    wmode, parent = r.byte(), r.varint()
    spaces = []
    for _ in range(r.varint()):
        n = r.byte()
        low, high = bytes(r.byte() for _ in range(n)), bytes(r.byte() for _ in range(n))
        spaces.append((n, low, high))
    by_character = r.byte() == 1
    mapping = {}
    for length in (1, 2, 3, 4):
        if by_character:
            end_code = 0
            for _ in range(r.varint()):
                first = end_code + r.varint()
                count = r.varint() + 1
                for k in range(count):
                    mapping[(length, first + k)] = inverse[code_character(length, first + k)]
                end_code = first + count
        end_code = end_cid = 0
        for _ in range(r.varint()):
            first = end_code + r.varint()
            count = r.varint() + 1
            cid = end_cid + r.signed()
            for k in range(count):
                mapping[(length, first + k)] = cid + k
            end_code, end_cid = first + count, cid + count
    if r.pos != len(data):
        fail("CMap resource has trailing bytes")
    return wmode, parent, spaces, mapping


def decode_unicode(data):
    r = Reader(data)
    mapping = {}
    end_cid = end_value = 0
    for _ in range(r.varint()):
        first = end_cid + r.varint()
        count = r.varint() + 1
        n = r.varint()
        value = end_value + r.signed()
        rest = [r.varint() for _ in range(n - 1)]
        for k in range(count):
            mapping[first + k] = [value + k] + rest
        end_cid, end_value = first + count, value + count
    if r.pos != len(data):
        fail("CID-to-Unicode resource has trailing bytes")
    return mapping


# ---- output ----

def blob_literal(data, width=76):
    """Adjacent string literals holding data; octal escapes never swallow a following digit."""
    lines, line = [], ""
    for b in data:
        c = chr(b)
        piece = c if 32 <= b < 127 and c not in '\\"?' else "\\%03o" % b
        if len(line) + len(piece) > width:
            lines.append('"' + line + '"')
            line = ""
        line += piece
    lines.append('"' + line + '"')
    return "\n    ".join(lines)


def main():
    names = [(collection, name) for collection in COLLECTION_ORDER for name in COLLECTIONS[collection]]
    index_of = {name: i for i, (_, name) in enumerate(names)}
    resources = []  # (id, comment, data)
    table = []      # (name, collection index, resource id)
    caches = {c: {} for c in COLLECTION_ORDER}
    unicode_maps = {c: read_cid_to_unicode(c) for c in COLLECTION_ORDER}
    for i, (collection, name) in enumerate(names):
        cache = caches[collection]
        wmode, codespaces, mapping = resolved(name, collection, cache)
        # A CMap that holds every code of an earlier one of its collection keeps only what differs from
        # the one that leaves it least of its own (a vertical CMap its horizontal one, GBKp-EUC-H GBK-EUC-H).
        parent = 0
        own = mapping
        for j in range(i):
            if names[j][0] != collection:
                continue
            base = resolved(names[j][1], collection, cache)[2]
            if all(k in mapping for k in base):
                rest = {k: v for k, v in mapping.items() if base.get(k) != v}
                if len(rest) < len(own):
                    parent, own = j + 1, rest
        inverse = character_cids(unicode_maps[collection]) if name.startswith("Uni") else None
        data = cmap_resource(wmode, parent, codespaces, own, inverse)
        if decode_cmap(data, inverse) != (wmode, parent, codespaces, own):
            fail(name + " does not read back")
        rid = FIRST_CMAP_ID + i
        resources.append((rid, f"{name} ({collection}), {len(mapping)} codes", data))
        table.append((name, COLLECTION_ORDER.index(collection), rid))
    for k, collection in enumerate(COLLECTION_ORDER):
        mapping = unicode_maps[collection]
        data = unicode_resource(mapping)
        if decode_unicode(data) != mapping:
            fail(collection + " CID-to-Unicode does not read back")
        resources.append((FIRST_UNICODE_ID + k, f"{collection} CID to Unicode, {len(mapping)} CIDs", data))

    out = ["// Generated by resources/make-cmap-resources.py from poppler-data's copies of Adobe's CMaps. Do not edit.\n",
           "// Included by pdf/core/DravikCMapCID.cpp only: each resource zlib-compressed, with its inflated size.\n\n"]
    total = 0
    for rid, what, data in resources:
        packed = zlib.compress(data, 9)
        total += len(packed)
        print(f"resource {rid} ({what}): {len(data)} bytes, {len(packed)} compressed")
        out.append(f"// {what}\nconstexpr size_t kResource{rid}Size = {len(data)};\n")
        out.append(f"constexpr std::string_view kResource{rid}{{\n    {blob_literal(packed)},\n    {len(packed)}}};\n\n")
    out.append("// The character collections in the order of their CID-to-Unicode resources.\n")
    out.append("constexpr std::string_view kCollections[%d] = {%s};\n\n"
               % (len(COLLECTION_ORDER), ", ".join('"%s"' % c for c in COLLECTION_ORDER)))
    out.append("// The predefined CMaps by name: collection index, resource.\n")
    out.append("constexpr TPredefinedCMapEntry kPredefinedCMaps[%d] = {\n" % len(table))
    for name, collection, rid in table:
        out.append(f'    {{"{name}", {collection}, {rid}, kResource{rid}, kResource{rid}Size}},\n')
    out.append("};\n\n")
    out.append("constexpr TCIDUnicodeEntry kCIDUnicodeTables[%d] = {\n" % len(COLLECTION_ORDER))
    for k in range(len(COLLECTION_ORDER)):
        rid = FIRST_UNICODE_ID + k
        out.append(f"    {{{rid}, kResource{rid}, kResource{rid}Size}},\n")
    out.append("};\n\n")
    out.append("// The character of each code 32..254 of ZapfDingbats' built-in encoding (0: no glyph).\n")
    out.append("constexpr char16_t kDingbatsCharacters[223] = {")
    for i, c in enumerate(dingbats_characters()):
        out.append(("\n    " if i % 12 == 0 else " ") + "0x%04X," % c)
    out.append("\n};\n")
    with open(os.path.join(HERE, "PredefinedCMaps.inc"), "w", encoding="ascii", newline="\n") as f:
        f.write("".join(out))
    print("wrote PredefinedCMaps.inc;", total, "bytes compressed in all")


if __name__ == "__main__":
    main()
