"""A template workbook as an operator opens it, read back with openpyxl: its sheets, the frozen
header, each column's title (bold), comment, width and number format (the column's, which a
cell typed in takes), and the rows under the header. Prints one JSON document."""
import datetime
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
columns = []
for cell in ws[1]:
    dim = ws.column_dimensions[cell.column_letter]
    columns.append({"title": cell.value, "bold": bool(cell.font and cell.font.b),
                    "comment": cell.comment.text if cell.comment else None,
                    "width": dim.width, "format": dim.number_format})
rows = [[v.isoformat()[:10] if isinstance(v, datetime.datetime) else v for v in row]
        for row in ws.iter_rows(min_row=2, values_only=True)]
print(json.dumps({"sheets": wb.sheetnames, "freeze": ws.freeze_panes, "columns": columns,
                  "rows": rows}))
