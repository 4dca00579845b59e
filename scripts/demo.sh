#!/usr/bin/env bash
# Demo: creates an SQLite database in demo/ and lists its tables.
set -euo pipefail
bin=${1:-build/liqcnv}
mkdir -p demo
rm -f demo/demo.db
"$bin" init --db demo/demo.db
