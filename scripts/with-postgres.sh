#!/usr/bin/env bash
# Runs a command with a private PostgreSQL server: initdb into a temporary folder as a non-root
# user, a Unix socket in that folder and a free local port, stopped when the command ends.
# The command sees the server's URI in LIQCNV_TEST_PG. The server speaks English and sorts as
# C.UTF-8 whatever the caller's locale.
set -euo pipefail

bindir=""
for d in /usr/lib/postgresql/*/bin; do [ -x "$d/initdb" ] && bindir="$d"; done
if [ -z "$bindir" ]; then
  echo "with-postgres: no PostgreSQL server found (install postgresql)" >&2
  exit 1
fi

tmp=$(mktemp -d /tmp/liqcnv-pg.XXXXXX)
chmod 755 "$tmp"
run_as=()
if [ "$(id -u)" = 0 ]; then
  user=postgres
  id -u "$user" >/dev/null 2>&1 || user=nobody
  chown "$user" "$tmp"
  run_as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --)
fi

# The server's collation and messages are the same for every developer, whatever their own
# language: tests read its error texts and its order of codes.
run_as+=(env LC_ALL=C.UTF-8 LANGUAGE=)

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')

stop() {
  "${run_as[@]}" "$bindir/pg_ctl" -D "$tmp/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap stop EXIT

"${run_as[@]}" "$bindir/initdb" -D "$tmp/data" -A trust -U liqcnv --no-sync >"$tmp/initdb.log" 2>&1 \
  || { cat "$tmp/initdb.log" >&2; exit 1; }
# The members of liqcnv_signin sign in with their password (the tests of `serve --auth
# database`); every other role, the tests' own, is trusted on the server's socket.
{ echo "local all +liqcnv_signin scram-sha-256"; cat "$tmp/data/pg_hba.conf"; } >"$tmp/pg_hba.conf"
"${run_as[@]}" cp "$tmp/pg_hba.conf" "$tmp/data/pg_hba.conf"
"${run_as[@]}" "$bindir/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 60 \
  -o "-p $port -k $tmp -c listen_addresses= -c fsync=off -c synchronous_commit=off -c max_connections=200" \
  start >/dev/null || { cat "$tmp/server.log" >&2; exit 1; }

export LIQCNV_TEST_PG="postgresql://liqcnv@/postgres?host=$tmp&port=$port"
"$@"
