#!/usr/bin/env bash
# Prints an apt entry that adds the source packages ("deb-src") of the machine's own Debian
# archive for one suite, taken from the archive entries the machine is configured with: a deb822
# stanza when the archive is named in a .sources file, a one-line entry when it is named in
# sources.list or a .list file. The entry for the Debian archive itself (an address ending in
# /debian) is preferred over other archives that carry the suite and its main component.
# Fails with a message when no configured entry carries the suite.
#   deb-src-entry.sh [APT_FOLDER] [SUITE]     (defaults: /etc/apt, this system's codename)
set -euo pipefail

apt_dir=${1:-/etc/apt}
suite=${2:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
[ -n "$suite" ] || { echo "deb-src-entry.sh: this system names no release codename (/etc/os-release)" >&2; exit 1; }

shopt -s nullglob
sources_files=("$apt_dir"/sources.list.d/*.sources)
list_files=()
[ -f "$apt_dir/sources.list" ] && list_files+=("$apt_dir/sources.list")
list_files+=("$apt_dir"/sources.list.d/*.list)

# Each finder prints at most one candidate as "<1 for a Debian address, else 0><TAB><entry>",
# with the entry's line ends written as \n.
deb822=""
if [ ${#sources_files[@]} -gt 0 ]; then
  deb822=$(awk -v suite="$suite" '
    function has(list, word,   n, i, parts) {
      n = split(list, parts, /[ \t]+/)
      for (i = 1; i <= n; i++) if (parts[i] == word) return 1
      return 0
    }
    function finish(   uri, parts, entry, preferred) {
      if (has(field["types"], "deb") && has(field["suites"], suite) &&
          has(field["components"], "main") && tolower(field["enabled"]) != "no" &&
          field["uris"] != "") {
        split(field["uris"], parts, /[ \t]+/)
        uri = parts[1]
        entry = "Types: deb-src\\nURIs: " uri "\\nSuites: " suite "\\nComponents: main"
        if (raw["signed-by"] != "") entry = entry "\\nSigned-By:" raw["signed-by"]
        if (raw["trusted"] != "") entry = entry "\\nTrusted:" raw["trusted"]
        preferred = uri ~ /\/debian\/?$/
        if (preferred && !bestPreferred) { best = entry; bestPreferred = 1 }
        else if (best == "") best = entry
      }
      delete field; delete raw; key = ""
    }
    FNR == 1 { finish() }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { finish(); next }
    /^[ \t]/ { if (key != "") { raw[key] = raw[key] "\\n" $0; field[key] = field[key] " " $0 }; next }
    {
      colon = index($0, ":")
      if (colon == 0) next
      key = tolower(substr($0, 1, colon - 1))
      raw[key] = substr($0, colon + 1)
      field[key] = raw[key]
      sub(/^[ \t]+/, "", field[key]); sub(/[ \t]+$/, "", field[key])
    }
    END { finish(); if (best != "") printf "%d\t%s\n", bestPreferred, best }
  ' "${sources_files[@]}")
fi

oneline=""
if [ ${#list_files[@]} -gt 0 ]; then
  oneline=$(awk -v suite="$suite" '
    {
      sub(/#.*/, "")
      if ($1 != "deb") next
      i = 2; options = ""
      if ($2 ~ /^\[/) {
        options = $2
        while ($i !~ /\]$/ && i < NF) { i++; options = options " " $i }
        i++
      }
      uri = $i; dist = $(i + 1); main = 0
      for (j = i + 2; j <= NF; j++) if ($j == "main") main = 1
      if (uri == "" || dist != suite || !main) next
      entry = "deb-src " (options != "" ? options " " : "") uri " " suite " main"
      preferred = uri ~ /\/debian\/?$/
      if (preferred && !bestPreferred) { best = entry; bestPreferred = 1 }
      else if (best == "") best = entry
    }
    END { if (best != "") printf "%d\t%s\n", bestPreferred, best }
  ' "${list_files[@]}")
fi

chosen=""
for candidate in "$deb822" "$oneline"; do
  [ -n "$candidate" ] || continue
  if [ -z "$chosen" ] || { [ "${candidate%%	*}" = 1 ] && [ "${chosen%%	*}" = 0 ]; }; then
    chosen=$candidate
  fi
done
if [ -z "$chosen" ]; then
  echo "deb-src-entry.sh: no package archive for \"$suite\" with a main component is configured in" \
    "$apt_dir/sources.list or $apt_dir/sources.list.d/; add the Debian archive you use there" \
    "(or a deb-src entry for it) and run this again" >&2
  exit 1
fi
printf '%b\n' "${chosen#*	}"
