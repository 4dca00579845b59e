#!/usr/bin/env bash
# Installs the Debian packages that liqcnv needs and the machine lacks, so that `make demo` and
# `make test` are the whole set-up of a fresh machine.
#
#   scripts/install-packages.sh demo     what building and running the liqcnv command needs
#   scripts/install-packages.sh install  that, plus help2man for the man page (make install)
#   scripts/install-packages.sh package  that, plus what builds the Debian packages (make package)
#   scripts/install-packages.sh test     that, plus the test framework, a PostgreSQL server,
#                                        man to render the installed man page, a headless
#                                        browser and openpyxl for the report's page and
#                                        workbook (and the workbooks the import's tests make),
#                                        openssl for the certificate of the TLS tests,
#                                        and the locale es_CO.UTF-8 the tests of the Spanish
#                                        messages run in
#
# apt-get runs as root, or through sudo otherwise; when neither is possible the script names
# the missing packages and fails, so a build never stops later on an obscure cmake message.
set -euo pipefail

# gettext's msgfmt compiles the message catalogs; xgettext (the same package) reads the sources.
# libssl-dev's libcrypto makes the checksum of an invoiced period (libpq-dev needs it anyway);
# libutfcpp-dev is the one reader of UTF-8 (headers only, compiled into the library); minizip and
# expat read the workbooks `liqcnv import` is given; libmicrohttpd-dev serves the pages of
# `liqcnv serve` (with its TLS).
build=(build-essential cmake pkg-config libsqlite3-dev libpq-dev libssl-dev libcli11-dev
       libfmt-dev libutfcpp-dev nlohmann-json3-dev libxlsxwriter-dev libmicrohttpd-dev gettext
       libminizip-dev libexpat1-dev)
install=("${build[@]}" help2man)
# dpkg-shlibdeps (dpkg-dev) and file find the libraries the command links.
package=("${install[@]}" dpkg-dev file)
case "${1:-test}" in
  demo) packages=("${build[@]}") ;;
  install) packages=("${install[@]}") ;;
  package) packages=("${package[@]}") ;;
  test) packages=("${package[@]}" libgtest-dev postgresql python3 man-db locales chromium
                  chromium-driver python3-selenium python3-openpyxl openssl) ;;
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
# The tests run the command in Spanish, which needs the locale generated, not only installed.
locale=""
if [ "${1:-test}" = test ] && ! locale -a 2>/dev/null | grep -qix 'es_CO\.utf-\{0,1\}8'; then
  locale=es_CO.UTF-8
fi
[ ${#missing[@]} -eq 0 ] && [ -z "$locale" ] && exit 0

as_root=()
if [ "$(id -u)" != 0 ]; then
  # sudo may ask for a password only where someone can type it.
  if command -v sudo >/dev/null 2>&1 && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
    as_root=(sudo)
  else
    [ ${#missing[@]} -eq 0 ] ||
      echo "install-packages: these Debian packages are missing: ${missing[*]}" >&2
    [ ${#missing[@]} -eq 0 ] ||
      echo "install-packages: install them as root: apt-get install ${missing[*]}" >&2
    [ -z "$locale" ] ||
      echo "install-packages: generate the locale $locale as root: add it to /etc/locale.gen," \
           "then run locale-gen" >&2
    exit 1
  fi
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-packages: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -n "$locale" ]; then
  echo "install-packages: generating the locale $locale"
  "${as_root[@]}" sh -c "grep -qx '$locale UTF-8' /etc/locale.gen 2>/dev/null ||
    sed -i 's/^# *$locale UTF-8\$/$locale UTF-8/' /etc/locale.gen;
    grep -qx '$locale UTF-8' /etc/locale.gen || echo '$locale UTF-8' >>/etc/locale.gen"
  "${as_root[@]}" locale-gen
fi
