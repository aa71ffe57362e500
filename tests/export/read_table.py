#!/usr/bin/env python3
"""Reads a saved .csv or .xlsx back the way a spreadsheet would see its
cells and prints them as JSON, so the C++ tests can compare.

csv:  {"bom": bool, "crlf": bool, "rows": [[field, ...], ...]}
xlsx: {"rows": [[{"type": "s"|"n"|"empty"|..., "value": str, "bold": bool,
                  "formula": bool}, ...], ...],
       "widths": {column index: width}, "frozen_rows": int}
"""
import csv
import io
import json
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def unescape(text):
    # The workbook format stores characters XML cannot hold as _xHHHH_.
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def read_csv(path):
    raw = open(path, "rb").read()
    bom = raw.startswith(b"\xef\xbb\xbf")
    text = raw.decode("utf-8-sig")
    # Every line break outside a quoted field must be CR LF.
    unquoted = re.sub(r'"(?:[^"]|"")*"', "", text)
    crlf = "\n" not in unquoted.replace("\r\n", "") and "\r" not in unquoted.replace("\r\n", "")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    return {"bom": bom, "crlf": crlf and text.endswith("\r\n"), "rows": rows}


def column_index(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    index = 0
    for letter in letters:
        index = index * 26 + ord(letter) - ord("A") + 1
    return index - 1, int(ref[len(letters):]) - 1


def text_of(element):
    return "".join(t.text or "" for t in element.iter("{%s}t" % NS["m"]))


def read_xlsx(path):
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            raise SystemExit("corrupt zip member")
        names = z.namelist()
        shared = []
        if "xl/sharedStrings.xml" in names:
            root = ET.fromstring(z.read("xl/sharedStrings.xml"))
            shared = [unescape(text_of(si)) for si in root.findall("m:si", NS)]
        styles = ET.fromstring(z.read("xl/styles.xml"))
        fonts = styles.findall("m:fonts/m:font", NS)
        xfs = styles.findall("m:cellXfs/m:xf", NS)

        def bold(style):
            font = fonts[int(xfs[style].get("fontId", 0))]
            return font.find("m:b", NS) is not None

        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    rows = {}
    for c in sheet.iter("{%s}c" % NS["m"]):
        col, row = column_index(c.get("r"))
        kind = c.get("t", "n")
        v = c.find("m:v", NS)
        if kind == "s":
            value = shared[int(v.text)]
        elif kind == "inlineStr":
            value = unescape(text_of(c.find("m:is", NS)))
        elif v is None:
            kind, value = "empty", ""
        else:
            value = v.text
        cells = rows.setdefault(row, [])
        while len(cells) < col:
            cells.append({"type": "empty", "value": "", "bold": False, "formula": False})
        cells.append({"type": kind, "value": value, "bold": bold(int(c.get("s", 0))),
                      "formula": c.find("m:f", NS) is not None})
    widths = {}
    for col in sheet.findall("m:cols/m:col", NS):
        for i in range(int(col.get("min")) - 1, int(col.get("max"))):
            widths[i] = float(col.get("width"))
    pane = sheet.find("m:sheetViews/m:sheetView/m:pane", NS)
    frozen = int(float(pane.get("ySplit", 0))) if pane is not None and pane.get("state") == "frozen" else 0
    ordered = [rows.get(i, []) for i in range(max(rows) + 1)] if rows else []
    return {"rows": ordered, "widths": widths, "frozen_rows": frozen}


path = sys.argv[1]
result = read_xlsx(path) if sys.argv[2] == "xlsx" else read_csv(path)
json.dump(result, sys.stdout, ensure_ascii=False)
