#!/usr/bin/env bash
# Fails when a text marked for translation in the code has no translated entry in the "en" or the
# "zh_CN" catalog (the merged fragments of po/*/).
set -euo pipefail
source_dir=$1
work_dir=$2
mkdir -p "$work_dir"
cd "$source_dir"

mapfile -t sources < <(find src -name '*.cpp' -o -name '*.h' | sort)
xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ --no-location \
    -o "$work_dir/code.pot" "${sources[@]}"
[ -s "$work_dir/code.pot" ] || { echo "no translatable texts found in the code" >&2; exit 1; }

status=0
for domain in en zh_CN; do
    msgcat --use-first --to-code=UTF-8 -o "$work_dir/check-$domain.po" po/*/"$domain".po
    if ! msgcmp --no-fuzzy-matching "$work_dir/check-$domain.po" "$work_dir/code.pot"; then
        echo "the $domain catalog lacks the texts above (po/<subsystem>/$domain.po)" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "both catalogs cover all $(grep -c '^msgid "[^"]' "$work_dir/code.pot") texts"
exit $status
