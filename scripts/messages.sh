#!/bin/sh
# The message catalogs of liqcnv against the messages marked in the sources (po/README.md).
#
#   scripts/messages.sh template OUT   writes the template OUT (.pot) of every marked message
#   scripts/messages.sh update         merges the template into each po/LANG.po: new messages
#                                      come in untranslated, those the sources lost go
#   scripts/messages.sh check          fails, naming them, when a catalog lacks a translation of
#                                      a marked message, holds a fuzzy one, or keeps obsolete ones
#
# The marks are those of src/platform/messages.hpp: _("..."), _f("...", ...), _f_for(person,
# "...", ...), _n("one", "many", n), _nf("one", "many", n, ...) and N_("..."); and what an
# explanation records, which its text form and its page translate: the step names, step("...",
# ...), and its words, words("...", ...) (the figures' names are marked N_). Their texts are fmt
# format strings, not printf ones, so none is flagged c-format.
set -eu
cd "$(dirname "$0")/.."

template() {
    # Sorted, so the template of one tree is always the same file.
    find src -name '*.cpp' -o -name '*.hpp' | LC_ALL=C sort |
        xgettext --files-from=- --output="$1" --language=C++ --from-code=UTF-8 \
            --package-name=liqcnv --msgid-bugs-address=" " --add-comments=TRANSLATORS: \
            --keyword=_ --keyword=N_ --keyword=_f --keyword=_f_for:2 --keyword=_n:1,2 --keyword=_nf:1,2 \
            --keyword=step:1 --keyword=words:1 \
            --flag=_:1:no-c-format --flag=N_:1:no-c-format --flag=_f:1:no-c-format --flag=_f_for:2:no-c-format \
            --flag=_n:1:no-c-format --flag=_n:2:no-c-format \
            --flag=_nf:1:no-c-format --flag=_nf:2:no-c-format --flag=step:1:no-c-format \
            --flag=words:1:no-c-format
    # No date and no address in the header: updating the catalogs changes only their messages.
    sed -i '/^"POT-Creation-Date: /d; /^"Report-Msgid-Bugs-To: /d' "$1"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

case "${1:-}" in
template)
    [ $# -eq 2 ] || { echo "usage: $0 template OUT" >&2; exit 2; }
    template "$2"
    ;;
update)
    template "$tmp/liqcnv.pot"
    for po in po/*.po; do
        msgmerge --quiet --update --backup=none --no-fuzzy-matching --no-location "$po" "$tmp/liqcnv.pot"
        msgattrib --no-obsolete --output-file="$po" "$po"
        echo "$po: $(msgfmt --statistics --output-file=/dev/null "$po" 2>&1)"
    done
    ;;
check)
    template "$tmp/liqcnv.pot"
    status=0
    for po in po/*.po; do
        msgmerge --quiet --no-fuzzy-matching --output-file="$tmp/merged.po" "$po" "$tmp/liqcnv.pot"
        stats=$(msgfmt --statistics --output-file=/dev/null "$tmp/merged.po" 2>&1)
        echo "$po: $stats"
        case "$stats" in
        *fuzzy* | *untranslated*)
            echo "$po: messages without a translation (scripts/messages.sh update, then translate):"
            msgattrib --untranslated --no-obsolete "$tmp/merged.po" | sed -n '/^#:/,$p'
            msgattrib --only-fuzzy --no-obsolete "$tmp/merged.po" | sed -n '/^#:/,$p'
            status=1
            ;;
        esac
        msgattrib --only-obsolete "$tmp/merged.po" >"$tmp/obsolete.po"
        if grep -q '^#~ msgid' "$tmp/obsolete.po"; then
            echo "$po: entries of messages the sources no longer have (scripts/messages.sh update"
            echo "removes them):"
            grep '^#~' "$tmp/obsolete.po"
            status=1
        fi
    done
    exit $status
    ;;
*)
    echo "usage: $0 template OUT | update | check" >&2
    exit 2
    ;;
esac
