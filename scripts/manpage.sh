#!/bin/sh
# Writes the man page liqcnv.1 from the command's own help, so that it never drifts from it; in
# English, whatever the language of whoever builds it.
#
#   scripts/manpage.sh BINARY OUTPUT [HELP2MAN]
#
# help2man formats one help text; liqcnv has one per subcommand. So this script hands help2man
# itself as the program: called back with --help (BINARY in LIQCNV_MAN_BINARY) it prints
# `liqcnv --help` followed by the help of every subcommand that `liqcnv --help` lists, marked up
# in help2man's terms: each subcommand a section of its own, every usage line in the
# SYNOPSIS, the paragraph "Exit status:" the EXIT STATUS section, and each example a line of
# its own. Called back with --version it prints the first line of `liqcnv --version`.
set -eu
# The man page is English, whatever the language of whoever builds it.
export LC_ALL=C.UTF-8
unset LANGUAGE

# The help of one command (main: the main help) on stdin, for help2man.
markup() {
    awk -v cmd="$1" '
        # An example continued on the next line ("\") is one example.
        /\\$/ { sub(/ *\\$/, ""); held = held $0 " "; next }
        held != "" { sub(/^ +/, ""); $0 = held $0; held = "" }
        cmd == "" && /^Subcommands:$/ { print "*Commands*"; next }
        cmd == "" && /^Exit status:$/ { print "*Exit status*"; next }
        cmd != "" && /^Usage:/ { next }
        cmd != "" && /^Options:$/ { print "Options of " cmd ":"; next }
        /^Examples?:$/ {
            examples = 1
            if (cmd != "") sub(/:$/, " of " cmd ":")
            print ""
            print
            next
        }
        examples && /^ / { print; print ""; next }
        { examples = 0; print }
    '
}

if [ -n "${LIQCNV_MAN_BINARY:-}" ]; then
    bin=$LIQCNV_MAN_BINARY
    case "${1:-}" in
    --version)
        "$bin" --version | sed -n 1p
        exit 0
        ;;
    esac
    main=$("$bin" --help)
    subs=$(printf '%s\n' "$main" |
        awk '/^Subcommands:$/ { on = 1; next } on && /^$/ { on = 0 } on && /^  [^ ]/ { print $1 }')
    # The main help up to its Options, with every subcommand's usage line as an "or:" line.
    printf '%s\n' "$main" | awk '/^Options:$/ { exit } { print }' |
        while IFS= read -r line; do
            printf '%s\n' "$line"
            case "$line" in
            Usage:*)
                for s in $subs; do
                    "$bin" "$s" --help | sed -n 's/^Usage: /   or: /p'
                done
                ;;
            esac
        done
    # Its Options and Subcommands, each subcommand's own section, then the rest of it.
    rest=$(printf '%s\n' "$main" | awk '/^Options:$/ { on = 1 } on { print }')
    printf '%s\n' "$rest" | awk '/^Examples:$/ { exit } { print }' | markup ""
    for s in $subs; do
        echo
        echo "*liqcnv $s*"
        "$bin" "$s" --help | markup "liqcnv $s"
    done
    echo
    printf '%s\n' "$rest" | awk '/^Examples:$/ { on = 1 } on { print }' | markup ""
    exit 0
fi

[ $# -ge 2 ] || {
    echo "usage: $0 BINARY OUTPUT [HELP2MAN]" >&2
    exit 2
}
bin=$1
out=$2
help2man=${3:-help2man}
case "$bin" in /*) ;; *) bin=$(pwd)/$bin ;; esac
# NAME: what the first line of the help says after "liqcnv: ".
name=$("$bin" --help | sed -n '1s/^[^:]*: *//p')
LIQCNV_MAN_BINARY=$bin "$help2man" --no-info --section=1 --name="$name" \
    --help-option=--help --version-option=--version --output="$out.tmp" "$0"
mv "$out.tmp" "$out"
