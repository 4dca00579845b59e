#!/usr/bin/env bash
# Installs the Debian packages that liqcnv needs and the machine lacks, so that `make demo` and
# `make test` are the whole set-up of a fresh machine.
#
#   scripts/install-packages.sh demo     what building and running the liqcnv command needs
#   scripts/install-packages.sh install  that, plus help2man for the man page (make install)
#   scripts/install-packages.sh package  that, plus what builds the Debian packages (make package)
#   scripts/install-packages.sh test     that, plus the test framework, a PostgreSQL server,
#                                        man to render the installed man page, and a headless
#                                        browser and openpyxl for the report's page and workbook
#
# apt-get runs as root, or through sudo otherwise; when neither is possible the script names
# the missing packages and fails, so a build never stops later on an obscure cmake message.
set -euo pipefail

build=(build-essential cmake pkg-config libsqlite3-dev libpq-dev libcli11-dev libfmt-dev
       nlohmann-json3-dev libxlsxwriter-dev)
install=("${build[@]}" help2man)
# dpkg-shlibdeps (dpkg-dev) and file find the libraries the command links.
package=("${install[@]}" dpkg-dev file)
case "${1:-test}" in
  demo) packages=("${build[@]}") ;;
  install) packages=("${install[@]}") ;;
  package) packages=("${package[@]}") ;;
  test) packages=("${package[@]}" libgtest-dev postgresql python3 man-db chromium
                  chromium-driver python3-selenium python3-openpyxl) ;;
  *) echo "usage: $0 demo|install|package|test" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-packages: not a Debian system; liqcnv needs these packages or their" \
       "equivalents: ${packages[*]}" >&2
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" != 0 ]; then
  # sudo may ask for a password only where someone can type it.
  if command -v sudo >/dev/null 2>&1 && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
    as_root=(sudo)
  else
    echo "install-packages: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-packages: install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

echo "install-packages: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
