"""Workbooks and zips for the import's tests, made as their senders make them.

    files.py KIND PATH [ROWS_JSON]

openpyxl writes real workbooks (shared strings, date cells, several sheets); the odd ones a
spreadsheet would never write, or a hostile sender would, are put together with zipfile: inline
strings, formulas with and without their cached values, booleans, error cells, the 1904 date
system, a zip bomb, entity expansion, a part whose declared size lies.
"""
import datetime
import json
import struct
import sys
import zipfile

import openpyxl

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"

HEADER = ["NVNVCNS", "CONVENIO", "ANO", "MES", "PERIODO", "EMPLEADO", "CONCEPTO", "VALOR",
          "HORAS", "F_P_LIQ", "DETALLE"]


def package(path, sheet, shared=None, styles=None, workbook_pr="", sheet_size=None):
    """A workbook of one sheet `sheet` (text, or a function writing to a stream)."""
    z = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns='
               '"http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr("_rels/.rels", f'<?xml version="1.0"?><Relationships xmlns="{PKG}">'
               f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/>'
               "</Relationships>")
    z.writestr("xl/workbook.xml", f'<?xml version="1.0"?><workbook xmlns="{MAIN}" '
               f'xmlns:r="{REL}">{workbook_pr}<sheets><sheet name="Hoja1" sheetId="1" '
               'r:id="rId1"/></sheets></workbook>')
    rels = f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
    if shared is not None:
        rels += f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
        z.writestr("xl/sharedStrings.xml", shared)
    if styles is not None:
        rels += f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/>'
        z.writestr("xl/styles.xml", styles)
    z.writestr("xl/_rels/workbook.xml.rels",
               f'<?xml version="1.0"?><Relationships xmlns="{PKG}">{rels}</Relationships>')
    if callable(sheet):
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
            sheet(f)
    else:
        z.writestr("xl/worksheets/sheet1.xml", sheet)
    z.close()


def sheet_xml(rows, prolog=""):
    return (f'<?xml version="1.0"?>{prolog}<worksheet xmlns="{MAIN}"><sheetData>' + rows +
            "</sheetData></worksheet>")


def inline(ref, text):
    return f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>'


def header_row():
    cells = "".join(inline(f"{chr(65 + i)}1", h) for i, h in enumerate(HEADER))
    return f'<row r="1">{cells}</row>'


STYLES = (f'<?xml version="1.0"?><styleSheet xmlns="{MAIN}"><numFmts count="1">'
          '<numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts>'
          '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/>'
          "</cellXfs></styleSheet>")


def made(kind, path, rows):
    if kind == "openpyxl":
        # rows: lists of cells; "date:YYYY-MM-DD" is a date cell, "=..." a formula.
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "Novedades"
        for r in rows:
            out = []
            for v in r:
                if isinstance(v, str) and v.startswith("date:"):
                    v = datetime.date.fromisoformat(v[5:])
                out.append(v)
            ws.append(out)
        wb.create_sheet("Otra").append(["x"])
        wb.save(path)
    elif kind == "crafted":
        # The cells a spreadsheet writes by hand: inline and rich inline text, a formula's cached
        # text and number, a boolean, a date in both styles, an OOXML escape.
        row = ('<row r="2">' + inline("A2", "N1") +
               '<c r="B2" t="inlineStr"><is><r><t>C</t></r><r><t>1</t></r></is></c>'
               '<c r="C2"><v>2024</v></c>' + '<c r="D2" t="str"><f>"0"&amp;"1"</f><v>01</v></c>'
               '<c r="E2" t="inlineStr"><is><t>01</t></is></c>' + inline("F2", "E1") +
               inline("G2", "A01") + '<c r="H2"><f>1000+234.5</f><v>1234.5</v></c>'
               '<c r="I2" t="b"><v>1</v></c><c r="J2" s="1"><v>45322</v></c>' +
               inline("K2", "l&#237;nea_x000D_dos") + "</row>"
               '<row r="3">' + inline("A3", "N2") + inline("B3", "C1") + inline("C3", "2024") +
               inline("D3", "01") + inline("E3", "01") + inline("F3", "E1") +
               inline("G3", "A01") + '<c r="J3" s="2"><v>45322.75</v></c></row>')
        package(path, sheet_xml(header_row() + row), styles=STYLES)
    elif kind == "date1904":
        row = ('<row r="2">' + inline("A2", "N1") + inline("B2", "C1") + inline("C2", "2024") +
               inline("D2", "01") + inline("E2", "01") + inline("F2", "E1") +
               inline("G2", "A01") + '<c r="J2" s="1"><v>43860</v></c></row>')
        package(path, sheet_xml(header_row() + row), styles=STYLES,
                workbook_pr='<workbookPr date1904="1"/>')
    elif kind == "cells":
        # A row of the cells given as XML (rows[0]: the cells of row 2).
        package(path, sheet_xml(header_row() + f'<row r="2">{rows[0]}</row>'), styles=STYLES)
    elif kind == "bomb":
        # A sheet that inflates to 200 MB of blanks, its size told truly.
        def write(f):
            f.write(sheet_xml(header_row()).split("</sheetData>")[0].encode())
            chunk = b" " * (1 << 20)
            for _ in range(200):
                f.write(chunk)
            f.write(b"</sheetData></worksheet>")
        package(path, write)
    elif kind == "liar":
        # A good workbook whose sheet claims to inflate to 100 bytes.
        made("openpyxl", path, [HEADER] + [[f"L{i}", "C1", "2024", "01", "01", "E1", "A01", i]
                                            for i in range(2000)])
        data = bytearray(open(path, "rb").read())
        z = zipfile.ZipFile(path)
        info = z.getinfo("xl/worksheets/sheet1.xml")
        struct.pack_into("<I", data, info.header_offset + 22, 100)
        at = 0
        while (at := data.find(b"PK\x01\x02", at)) >= 0:
            n = struct.unpack_from("<H", data, at + 28)[0]
            if bytes(data[at + 46:at + 46 + n]) == b"xl/worksheets/sheet1.xml":
                struct.pack_into("<I", data, at + 24, 100)
            at += 4
        open(path, "wb").write(data)
    elif kind == "laughs":
        lol = ('<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;'
               '&lol;&lol;&lol;&lol;&lol;"><!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'
               '&lol2;&lol2;&lol2;&lol2;">]>')
        package(path, sheet_xml(header_row() + '<row r="2">' + inline("A2", "&lol3;") + "</row>",
                                prolog=lol))
    elif kind == "external":
        ext = '<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>'
        package(path, sheet_xml(header_row() + '<row r="2">' + inline("A2", "&e;") + "</row>",
                                prolog=ext))
    elif kind == "truncated":
        made("liar-free", path, rows)
        data = open(path, "rb").read()
        open(path, "wb").write(data[:len(data) // 2])
    elif kind == "liar-free":
        made("openpyxl", path, [HEADER] + [[f"T{i}", "C1", "2024", "01", "01", "E1", "A01", i]
                                            for i in range(2000)])
    elif kind == "corrupt":
        made("liar-free", path, rows)
        data = bytearray(open(path, "rb").read())
        info = zipfile.ZipFile(path).getinfo("xl/worksheets/sheet1.xml")
        start = info.header_offset + 30 + len(info.filename) + len(info.extra)
        for i in range(64):
            data[start + info.compress_size // 2 + i] ^= 0x5A
        open(path, "wb").write(data)
    elif kind == "wide":
        cells = "".join(f'<c t="inlineStr"><is><t>C{i}</t></is></c>' for i in range(10000))
        package(path, sheet_xml(f'<row r="1">{cells}</row>'))
    elif kind == "bigcell":
        package(path, sheet_xml(header_row() + '<row r="2">' + inline("A2", "N1") +
                                inline("K2", "x" * (10 << 20)) + "</row>"))
    elif kind == "bigshared":
        shared = f'<sst xmlns="{MAIN}"><si><t>{"y" * (10 << 20)}</t></si></sst>'
        package(path, sheet_xml(header_row() + '<row r="2"><c r="A2" t="s"><v>0</v></c></row>'),
                shared=shared)
    elif kind == "manyshared":
        # 6,000 shared strings of 4,000 bytes (24 MB: more than the reader keeps in memory)
        # before the ones the sheet's rows use.
        names = ["NVNVCNS", "CONVENIO", "ANO", "MES", "PERIODO", "EMPLEADO", "CONCEPTO"]
        pad = [f"{i:06d}" + "p" * 3994 for i in range(6000)]
        values = ["M1", "C1", "2024", "01", "01", "E1", "A01", "M2", "E2"]
        strings = pad + names + values
        at = {s: i for i, s in enumerate(strings)}
        shared = (f'<sst xmlns="{MAIN}">' + "".join(f"<si><t>{s}</t></si>" for s in strings) +
                  "</sst>")
        def row(r, cells):
            return f'<row r="{r}">' + "".join(
                f'<c r="{chr(65 + i)}{r}" t="s"><v>{at[c]}</v></c>' for i, c in enumerate(cells)) + "</row>"
        package(path, sheet_xml(row(1, names) + row(2, values[:7]) +
                                row(3, ["M2", "C1", "2024", "01", "01", "E2", "A01"])),
                shared=shared)
    else:
        sys.exit(f"files.py: no kind {kind}")


if __name__ == "__main__":
    made(sys.argv[1], sys.argv[2], json.loads(sys.argv[3]) if len(sys.argv) > 3 else [])
