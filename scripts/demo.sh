#!/usr/bin/env bash
# Demo: a fresh SQLite database in demo/, the demo convenio loaded into it, one liquidation of
# January 2024 and the MLC rows it wrote.
set -euo pipefail
bin=${1:-build/liqcnv}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p demo
rm -f demo/demo.db demo/RRU.txt
"$bin" init --db demo/demo.db >/dev/null
python3 - demo/demo.db "$root/demo-data/seed.sql" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript(open(sys.argv[2]).read())
db.commit()
PY
echo "liqcnv run --db demo/demo.db --convenio DEMO --year 2024 --month 01 --period 01 --yes"
"$bin" run --db demo/demo.db --convenio DEMO --year 2024 --month 01 --period 01 --yes \
  --trace demo/RRU.txt
echo
python3 - demo/demo.db <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute("SELECT EMPLEADO, CPTCNV, CONCEPTO, VALOR, HORAS, IDTERCERO FROM MLC "
                  "ORDER BY EMPLEADO, CPTCNV").fetchall()
print(f"{'EMPLEADO':<12} {'CPTCNV':<6} {'CONCEPTO':<8} {'VALOR':>12} {'HORAS':>6}  IDTERCERO")
for e, c, p, v, h, t in rows:
    print(f"{e:<12} {c:<6} {p:<8} {v:>12,.2f} {h:>6g}  {t}")
PY
