#!/usr/bin/python3
"""Reads a report workbook back with openpyxl and says what a spreadsheet would show.

    workbook_check.py BOOK.xlsx [--fast]

Prints one JSON document with, for each sheet in order: its name, rows in use, data rows (up
to the blank line before the total line), header cells, the first data row, and for each
column whose header is in SUMMED: the sum of its numeric cells in hundredths (each cell rounded
to the cent, as a person reads it), their number formats, the cells that are not numbers, and
the total line's cached value; for each column in COUNTED how many cells hold each text;
without --fast also the total line's formula, the frozen cell, the autofilter range and the
column widths (--fast reads the workbook once, streaming).

Runs with Debian's python3 (python3-openpyxl).
"""
import argparse
import json
import sys
from decimal import Decimal, ROUND_HALF_UP

import openpyxl

COUNTED = ("Status", "Flagged")
SUMMED = ("Hours", "Value", "Rows", "Hours before", "Hours now", "Value before", "Value now",
          "Difference")


def cents(v):
    return int((Decimal(repr(v)) * 100).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def read(ws):
    """The sheet's cells as rows of (value, number format)."""
    return [[(c.value, c.number_format) for c in row] for row in ws.iter_rows()]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("book")
    ap.add_argument("--fast", action="store_true")
    args = ap.parse_args()
    cached = openpyxl.load_workbook(args.book, data_only=True, read_only=args.fast)
    formulas = None if args.fast else openpyxl.load_workbook(args.book)
    out = {"sheets": []}
    for wc in cached.worksheets:
        rows = read(wc)
        while rows and all(v is None for v, _ in rows[-1]):
            rows.pop()  # a streaming read may give trailing empty rows
        header = [v for v, _ in rows[0]] if rows else []
        last = len(rows)
        total_line = last if rows and rows[-1][0][0] == "Total" else None
        data_end = last - 1 if total_line else last
        while data_end > 1 and all(v is None for v, _ in rows[data_end - 1]):
            data_end -= 1
        sheet = {
            "name": wc.title,
            "max_row": last,
            "data_rows": data_end - 1,
            "header": header,
            "first": [v for v, _ in rows[1]] if data_end >= 2 else [],
            "total_label": rows[-1][0][0] if rows else None,
            "columns": {},
        }
        ws = formulas[wc.title] if formulas else None
        if ws is not None:
            sheet["freeze"] = ws.freeze_panes
            sheet["autofilter"] = ws.auto_filter.ref
            sheet["widths"] = {k: v.width for k, v in ws.column_dimensions.items()}
        sheet["counts"] = {}
        for col, title in enumerate(header):
            if title in COUNTED:
                counts = {}
                for r in rows[1:data_end]:
                    v = r[col][0] if col < len(r) else None
                    counts[str(v)] = counts.get(str(v), 0) + 1
                sheet["counts"][title] = counts
            if title not in SUMMED:
                continue
            total, formats, not_numbers = 0, set(), 0
            for r in rows[1:data_end]:
                v, f = r[col] if col < len(r) else (None, None)
                if is_number(v):
                    total += cents(v)
                    formats.add(f)
                else:
                    not_numbers += 1
            c = {"sum_cents": total, "formats": sorted(formats), "not_numbers": not_numbers}
            if total_line:
                v = rows[-1][col][0] if col < len(rows[-1]) else None
                c["cached_cents"] = cents(v) if is_number(v) else None
                if ws is not None:
                    c["formula"] = ws.cell(total_line, col + 1).value
            sheet["columns"][title] = c
        out["sheets"].append(sheet)
    json.dump(out, sys.stdout, ensure_ascii=False, default=str)
    print()


if __name__ == "__main__":
    main()
