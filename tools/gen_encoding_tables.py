#!/usr/bin/env python3
"""Generate feedreader/text/encoding_tables.inc: the labels, encodings and index tables of
the WHATWG Encoding Standard.

Source: Debian's libjs-text-encoding 0.7.0 (/usr/share/javascript/text-encoding/),
whose encoding-indexes.js holds the standard's indexes and encoding.js its list of
encodings and labels. Two updates bring them to the current standard:
  - the 18 index gb18030 entries changed when the standard adopted GB18030-2022;
  - the 10 labels added since (unicode11utf8, unicodefffe, ucs-2, ...).
Run from the repository root:

    python3 tools/gen_encoding_tables.py [text-encoding directory]
"""

import json
import os
import subprocess
import sys

SRC = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/javascript/text-encoding"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "feedreader", "text",
                   "encoding_tables.inc")

# Pointer: (old code point, GB18030-2022 code point).
GB18030_2022 = {
    7182: (0xE78D, 0xFE10), 7183: (0xE78E, 0xFE12), 7184: (0xE78F, 0xFE11),
    7185: (0xE790, 0xFE13), 7186: (0xE791, 0xFE14), 7187: (0xE792, 0xFE15),
    7188: (0xE793, 0xFE16), 7201: (0xE794, 0xFE17), 7202: (0xE795, 0xFE18),
    7208: (0xE796, 0xFE19), 23775: (0xE81E, 0x9FB4), 23783: (0xE826, 0x9FB5),
    23788: (0xE82B, 0x9FB6), 23789: (0xE82C, 0x9FB7), 23795: (0xE832, 0x9FB8),
    23812: (0xE843, 0x9FB9), 23829: (0xE854, 0x9FBA), 23845: (0xE864, 0x9FBB),
}

ADDED_LABELS = {
    "unicode11utf8": "UTF-8", "unicode20utf8": "UTF-8", "x-unicode20utf8": "UTF-8",
    "unicodefffe": "UTF-16BE",
    "csunicode": "UTF-16LE", "iso-10646-ucs-2": "UTF-16LE", "ucs-2": "UTF-16LE",
    "unicode": "UTF-16LE", "unicodefeff": "UTF-16LE",
    "replacement": "replacement",
}

# The decoder family of each encoding that is not single-byte.
FAMILIES = {
    "UTF-8": "utf8", "GBK": "gb18030", "gb18030": "gb18030", "Big5": "big5",
    "EUC-JP": "eucJp", "ISO-2022-JP": "iso2022Jp", "Shift_JIS": "shiftJis",
    "EUC-KR": "eucKr", "replacement": "replacement", "UTF-16BE": "utf16be",
    "UTF-16LE": "utf16le", "x-user-defined": "xUserDefined",
}


def package_version():
    """The Debian version of libjs-text-encoding, when the source is that package."""
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libjs-text-encoding"],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def between(text, start, end):
    i = text.index(start) + len(start)
    return text[i:text.index(end, i) + len(end) - 1]  # through the closing bracket


def load():
    with open(os.path.join(SRC, "encoding-indexes.js"), encoding="utf-8") as f:
        indexes = json.loads(between(f.read(), 'global["encoding-indexes"] =', "\n};"))
    with open(os.path.join(SRC, "encoding.js"), encoding="utf-8") as f:
        groups = json.loads(between(f.read(), "var encodings = ", "\n  ];"))
    encodings = [e for g in groups for e in g["encodings"]]
    return indexes, encodings


def ident(name):
    """A C++ identifier for an index name: iso-8859-2 -> iso8859_2."""
    return name.replace("-", "_").replace("iso_", "iso")


def rows(values, per_line=16):
    for i in range(0, len(values), per_line):
        yield "    " + ",".join(values[i:i + per_line]) + ","


def emit_array(out, ctype, name, values, comment):
    out.append(f"// {comment}")
    out.append(f"inline constexpr {ctype} {name}[{len(values)}] = {{")
    out.extend(rows([str(v) for v in values]))
    out.append("};")
    out.append("")


def main():
    indexes, encodings = load()

    gb = indexes["gb18030"]
    for pointer, (old, new) in GB18030_2022.items():
        if gb[pointer] != old:
            sys.exit(f"index gb18030 pointer {pointer}: expected {old:#x}, found {gb[pointer]:#x}")
        gb[pointer] = new

    names = [e["name"] for e in encodings]
    labels = {}
    for e in encodings:
        for label in e["labels"]:
            labels[label] = e["name"]
    for label, name in ADDED_LABELS.items():
        if label in labels:
            sys.exit(f"label {label} already listed")
        if name not in names:
            names.append(name)  # the replacement encoding is missing from encoding.js
        labels[label] = name
    if len(names) != 40 or len(labels) != 228:
        sys.exit(f"expected 40 encodings and 228 labels, found {len(names)} and {len(labels)}")

    single_byte = [n for n in names if n not in FAMILIES]
    # ISO-8859-8-I decodes with the index of ISO-8859-8.
    index_of = {n: ("iso-8859-8" if n == "ISO-8859-8-I" else n.lower()) for n in single_byte}
    tables = sorted(set(index_of.values()), key=lambda n: single_byte.index(
        next(s for s in single_byte if index_of[s] == n)))

    def bmp(name):
        values = [0 if v is None else v for v in indexes[name]]
        if max(values) > 0xFFFF:
            sys.exit(f"index {name} holds code points beyond the BMP")
        return values

    out = [
        "// Generated by tools/gen_encoding_tables.py; do not edit.",
        "// Source: the WHATWG Encoding Standard's indexes and labels as Debian's",
        f"// libjs-text-encoding {package_version()} holds them (encoding-indexes.js, encoding.js),",
        "// updated to the current standard: index gb18030 after GB18030-2022 (18 entries) and",
        "// 10 labels.",
        "// A 0 entry is a pointer with no code point. Expects in scope: the decoder families",
        "// as Family, struct Encoding { std::string_view name; Family family; int",
        "// singleByteTable; }, struct LabelRow { std::string_view label; int encoding; } and",
        "// struct Gb18030Range { uint32_t pointer; char32_t codePoint; }.",
        "",
        f"// Bytes 0x80 to 0xFF of the {len(tables)} single-byte indexes, in this order:",
        "// " + ", ".join(tables) + ".",
        f"inline constexpr char16_t singleByteIndexes[{len(tables)}][128] = {{",
    ]
    for t in tables:
        out.append(f"    // {t}")
        out.append("    {")
        out.extend("    " + r for r in rows([str(0 if v is None else v) for v in indexes[t]]))
        out.append("    },")
    out.append("};")
    out.append("")

    emit_array(out, "char16_t", "indexJis0208", bmp("jis0208"), "index jis0208")
    emit_array(out, "char16_t", "indexJis0212", bmp("jis0212"), "index jis0212")
    emit_array(out, "char16_t", "indexEucKr", bmp("euc-kr"), "index EUC-KR")
    emit_array(out, "char16_t", "indexGb18030", bmp("gb18030"), "index gb18030 (GB18030-2022)")
    emit_array(out, "char32_t", "indexBig5", [0 if v is None else v for v in indexes["big5"]],
               "index Big5")
    ranges = indexes["gb18030-ranges"]
    out.append("// index gb18030 ranges: {pointer, code point}, sorted by pointer")
    out.append(f"inline constexpr Gb18030Range indexGb18030Ranges[{len(ranges)}] = {{")
    out.extend(rows([f"{{{p},{c}}}" for p, c in ranges], 8))
    out.append("};")
    out.append("")

    out.append(f"// The {len(names)} encodings, in the standard's order.")
    out.append(f"inline constexpr Encoding encodings[{len(names)}] = {{")
    for n in names:
        if n in FAMILIES:
            out.append(f'    {{"{n}", Family::{FAMILIES[n]}, -1}},')
        else:
            out.append(f'    {{"{n}", Family::singleByte, {tables.index(index_of[n])}}},')
    out.append("};")
    out.append("")
    out.append(f"// The {len(labels)} labels, sorted, each with its row in encodings.")
    out.append(f"inline constexpr LabelRow labelRows[{len(labels)}] = {{")
    for label in sorted(labels):
        out.append(f'    {{"{label}", {names.index(labels[label])}}},')
    out.append("};")
    out.append(f"inline constexpr size_t longestLabel = {max(len(l) for l in labels)};")

    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print(f"{OUT}: {len(names)} encodings, {len(labels)} labels, {len(tables)} single-byte indexes")


if __name__ == "__main__":
    main()
